/*
 * Builds small synthetic AVI files in memory from nested RIFF chunks, innermost first, since each
 * size field needs its finished content. Frame data depends just on the pair number, so equal
 * arguments give identical bytes. The end of the film data is read back from the list's own size
 * field.
 */
#include "RobustnessFiles.h"

#include <QtEndian>

namespace RobustFiles {

namespace {

QByteArray Le32(quint32 V) {
    QByteArray B(4, '\0');
    qToLittleEndian(V, B.data());
    return B;
}

// SizeDelta falsifies the declared size while the data stays intact. The pad byte after odd data
// is not counted: 7 bytes declare 7 but occupy 16 with the header.
QByteArray Chunk(const char* Id, const QByteArray& Data, quint32 SizeDelta = 0) {
    QByteArray C = QByteArray(Id, 4) + Le32(quint32(Data.size()) + SizeDelta) + Data;
    if (Data.size() % 2)
        C += '\0';
    return C;
}

QByteArray List(const char* Type, const QByteArray& Body) {
    return QByteArray("LIST") + Le32(quint32(Body.size() + 4)) + QByteArray(Type, 4) + Body;
}

} // namespace

QByteArray MakeAvi(int Pairs, bool OldIndex, int DamagedPair) {
    QByteArray Avih;
    for (quint32 V : {40000u, 0u, 0u, 0x110u, quint32(Pairs), 0u, 2u, 0u, 16u, 16u, 0u, 0u, 0u, 0u})
        Avih += Le32(V);
    const QByteArray Strh = QByteArray("vidsMP4V") + QByteArray(48, '\0');
    QByteArray Strf = Le32(40) + Le32(16) + Le32(16) + QByteArray("\x01\x00\x18\x00", 4) + "MP4V" +
                      QByteArray(20, '\0');
    const QByteArray Hdrl =
        List("hdrl", Chunk("avih", Avih) + List("strl", Chunk("strh", Strh) + Chunk("strf", Strf)) +
                         List("strl", Chunk("strh", QByteArray("auds") + QByteArray(52, '\0'))));
    QByteArray Movi;
    QByteArray Index;
    // Index offsets count from the "movi" type, so the first chunk is at 4 and, after its 14
    // bytes, the second at 18.
    qint64 Offset = 4;
    for (int I = 0; I < Pairs; ++I) {
        // Video: a key frame every 12 (first data byte 0x00, else 0x40); sound: 6 bytes.
        const QByteArray Video = QByteArray(1, I % 12 ? '\x40' : '\x00') + QByteArray(5 + I % 3, char(I));
        const QByteArray Sound(6, char(0x80 + I % 64));
        for (int K = 0; K < 2; ++K) {
            const char* Id = K == 0 ? "00dc" : "01wb";
            const QByteArray& Data = K == 0 ? Video : Sound;
            // The damaged sound chunk declares 9 bytes but holds 6; its index entry keeps 6.
            const QByteArray C = Chunk(Id, Data, K == 1 && I == DamagedPair ? 3 : 0);
            Index += QByteArray(Id, 4) + Le32(K == 0 && I % 12 ? 0 : 16) + Le32(quint32(Offset)) +
                     Le32(quint32(Data.size()));
            Offset += C.size();
            Movi += C;
        }
    }
    QByteArray Body = QByteArray("AVI ") + Hdrl + Chunk("JUNK", QByteArray(20, '\0')) + List("movi", Movi);
    if (OldIndex)
        Body += Chunk("idx1", Index) + Chunk("JUNK", QByteArray(300, '\x55'));
    return QByteArray("RIFF") + Le32(quint32(Body.size())) + Body;
}

qint64 MoviEnd(const QByteArray& Avi) {
    const qint64 Movi = Avi.indexOf("movi");
    if (Movi < 8)
        return -1;
    // The size counts from the type itself, so no 4 is added.
    return Movi + qFromLittleEndian<quint32>(Avi.constData() + Movi - 4);
}

} // namespace RobustFiles
