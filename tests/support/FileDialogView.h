#pragma once
// What Qt's own file dialog lists for one filter row: the names in Folder that it shows,
// sorted. Lets a test check a filter the program builds against Qt's reading of it rather
// than against a string.
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStringList>
#include <QTimer>

inline QStringList FileDialogShows(const QString& FilterRow, const QString& Folder) {
    QFileDialog dialog(nullptr, QString(), Folder, FilterRow);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {};
    QEventLoop loop;
    // The model may report other folders (the dialog's history, the root) first.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString& Path) {
        if (QDir(Path) == QDir(Folder))
            loop.quit();
    });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    const QModelIndex root = model->index(Folder);
    if (model->canFetchMore(root))
        model->fetchMore(root);
    if (model->rowCount(root) == 0)
        loop.exec();
    QStringList names;
    for (int i = 0; i < model->rowCount(root); ++i)
        names << model->index(i, 0, root).data().toString();
    names.sort();
    return names;
}

// The filter rows of a filter string ("row;;row").
inline QStringList FilterRows(const QString& Filter) { return Filter.split(QStringLiteral(";;")); }
