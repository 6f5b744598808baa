// TPlayerForm: keys, the context menu and mouse moves, looked at by the application-wide
// event filter before any child of the window sees them.
#include "shell/PlayerWindow.h"

#include "shell/PlayerWindowMenu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

// The key of a key event as the shortcut tables name it: the digit row keeps its digit
// with Shift held (a US layout gives "!" for Shift+1) and the keypad Enter is Enter.
int NormalizedKey(int Key, Qt::KeyboardModifiers Modifiers) {
    if (Key == Qt::Key_Enter)
        return Qt::Key_Return;
    if (Modifiers & Qt::ShiftModifier) {
        switch (Key) {
        case Qt::Key_Exclam: return Qt::Key_1;
        case Qt::Key_At: return Qt::Key_2;
        case Qt::Key_NumberSign: return Qt::Key_3;
        case Qt::Key_Dollar: return Qt::Key_4;
        case Qt::Key_Percent: return Qt::Key_5;
        case Qt::Key_AsciiCircum: return Qt::Key_6;
        case Qt::Key_Ampersand: return Qt::Key_7;
        case Qt::Key_Asterisk: return Qt::Key_8;
        case Qt::Key_ParenLeft: return Qt::Key_9;
        case Qt::Key_ParenRight: return Qt::Key_0;
        default: break;
        }
    }
    return Key;
}

constexpr Qt::KeyboardModifiers ShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

} // namespace

bool TPlayerForm::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type Type = Event->type();
    if (Type != QEvent::KeyPress && Type != QEvent::KeyRelease && Type != QEvent::ShortcutOverride &&
        Type != QEvent::ContextMenu && Type != QEvent::MouseMove)
        return false;
    auto* W = qobject_cast<QWidget*>(Watched);
    if (!W || W->window() != this)
        return false;
    switch (Type) {
    case QEvent::ContextMenu: {
        auto* E = static_cast<QContextMenuEvent*>(Event);
        PopupMenu->popup(E->globalPos());
        return true;
    }
    case QEvent::MouseMove:
        if (W != FPlayerFrame && !FPlayerFrame->isAncestorOf(W))
            FormMouseMove();
        return false;
    case QEvent::ShortcutOverride: {
        // A key that belongs to a menu item must reach the KeyPress below, whatever other
        // shortcut a child may have registered.
        auto* E = static_cast<QKeyEvent*>(Event);
        const auto Mods = E->modifiers() & ShortcutModifiers;
        const QKeyCombination Combo(Mods, Qt::Key(NormalizedKey(E->key(), E->modifiers())));
        QList<QAction*> All;
        CollectMenuActions(PopupMenu, All);
        for (QAction* A : All)
            if (HasMenuShortcut(A, Combo)) {
                E->accept();
                return true;
            }
        return false;
    }
    case QEvent::KeyRelease:
        FLastKeyEvent = nullptr;
        return false;
    case QEvent::KeyPress: {
        auto* E = static_cast<QKeyEvent*>(Event);
        // The application filter sees the event again for every parent it propagates to;
        // it is looked at once.
        if (FLastKeyEvent == E && FLastKey == E->key() && FLastModifiers == E->modifiers())
            return false;
        FLastKeyEvent = E;
        FLastKey = E->key();
        FLastModifiers = E->modifiers();
        // Its propagation is over once the event loop runs again; a later press may reuse
        // the same address (for instance after a dialog took the key release).
        QTimer::singleShot(0, this, [this] { FLastKeyEvent = nullptr; });
        return HandleKeyPress(E);
    }
    default:
        return false;
    }
}

bool TPlayerForm::HandleKeyPress(QKeyEvent* Event) {
    if (HandleMenuShortcut(Event->key(), Event->modifiers()))
        return true;
    bool Handled = false;
    FormKeyDown(Event->key(), Event->modifiers(), Handled);
    if (Handled)
        return true;
    QString Character = Event->text();
    if (Event->key() == Qt::Key_Escape)
        Character = QString(QChar(27));
    FormKeyPress(Character, Handled);
    return Handled;
}

bool TPlayerForm::HandleMenuShortcut(int Key, Qt::KeyboardModifiers Modifiers) {
    const QKeyCombination Combo(Modifiers & ShortcutModifiers,
                                Qt::Key(NormalizedKey(Key, Modifiers)));
    QList<QAction*> All;
    CollectMenuActions(PopupMenu, All);
    for (QAction* A : All) {
        if (!HasMenuShortcut(A, Combo))
            continue;
        // The key is used up by the menu; the command runs only when the item and every
        // submenu above it are enabled.
        bool Enabled = A->isEnabled();
        QList<QObject*> Owners = A->associatedObjects();
        for (QObject* O : Owners) {
            auto* Menu = qobject_cast<QMenu*>(O);
            while (Menu && Menu != PopupMenu) {
                if (!Menu->menuAction()->isEnabled())
                    Enabled = false;
                Menu = qobject_cast<QMenu*>(Menu->parent());
            }
        }
        if (Enabled)
            A->trigger();
        return true;
    }
    return false;
}

void TPlayerForm::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled) {
    const bool Ctrl = Modifiers & Qt::ControlModifier;
    const bool Alt = Modifiers & Qt::AltModifier;
    if (Key == Qt::Key_Space && !Ctrl && !Alt) {
        if (FPlayerFrame)
            FPlayerFrame->PlayPause();
        return;  // passed on
    }
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && Alt && !Ctrl) {
        ToggleFullScreen();
        Handled = true;
        return;
    }
    if ((Key == Qt::Key_F1 || Key == Qt::Key_F2) && Ctrl && !Alt) {
        // Moves the subtitles sideways until the next re-layout.
        if (FSubtitleForm)
            FSubtitleForm->SetLeftOffset(FSubtitleForm->FLeftOffset + (Key == Qt::Key_F1 ? -10 : 10));
        Handled = true;
    }
}

void TPlayerForm::FormKeyPress(const QString& Character, bool& Handled) {
    if (Character == QString(QChar(27))) {
        if (FFullScreen)
            SetFullScreen(false);
        Handled = true;
    } else if (Character == QLatin1String("+")) {
        VolumeUp();
        Handled = true;
    } else if (Character == QLatin1String("-")) {
        VolumeDown();
        Handled = true;
    }
}
