#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray SourceFile(const QString &name)
{
    QFile f(QDir(qEnvironmentVariable("TERVANE_TEST_SOURCE_DIR")).filePath(QStringLiteral("resources/files/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QByteArray CompiledIn(const QString &name)
{
    TTouchKeyboard probe; // loading once registers the compiled-in files
    TRusEngKeyLayout::Load(&probe, TRusEngKeyLayout::English);
    QFile f(QStringLiteral(":/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

void PutInt(QByteArray &bytes, int offset, qint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// Bytes handed out as a pipe would: no size, no seeking.
class TStream : public QIODevice {
public:
    explicit TStream(const QByteArray &bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_bytes.size()) - m_at);
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// Loads Bytes into the keyboard; the message of the refusal, or empty when the layout was taken.
QString LoadInto(TTouchKeyboard &board, const QByteArray &bytes, bool sequential = false)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TStream stream(bytes);
    try {
        TAdvKeyboardLayout::LoadFromStream(&board, sequential ? static_cast<QIODevice &>(stream) : buffer);
        return {};
    } catch (const EAdvKeyboardLayout &e) {
        return e.Message();
    }
}

// A keyboard that holds one key of its own.
TTouchKeyboard &WithOneKey(TTouchKeyboard &board)
{
    TTouchKey key;
    key.Caption = QStringLiteral("old");
    key.Width = key.Height = 40;
    board.SetKeys({key});
    board.resize(77, 55);
    return board;
}

constexpr int KeysAt = 88;
constexpr int Record = 78;

} // namespace

TEST(KeyboardLayout, RegeneratingGivesTheSameBytes)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess maker;
    maker.start(QStringLiteral(TERVANE_TOOLS_DIR "/make_key_layouts"), {out.path()});
    ASSERT_TRUE(maker.waitForFinished(30000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    for (const QString &name : {QStringLiteral("KEYLTENG"), QStringLiteral("KEYLTRUS")}) {
        QFile made(QDir(out.path()).filePath(name));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        const QByteArray bytes = made.readAll();
        EXPECT_EQ(bytes, SourceFile(name)) << name.toStdString() << " differs from the generator's output";
        EXPECT_EQ(bytes, CompiledIn(name)) << name.toStdString() << " compiled in is stale";
    }
}

TEST(KeyboardLayout, StoredBytesAtTheirOffsets)
{
    // Worked out by hand from the format, not by the reader.
    for (const QString &name : {QStringLiteral("KEYLTENG"), QStringLiteral("KEYLTRUS")}) {
        const QByteArray b = SourceFile(name);
        ASSERT_EQ(b.size(), 4300);
        EXPECT_EQ(b.left(16), QByteArray("kbdlayout_v1.1  "));
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 16), 54);
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 20), 1024);
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 24), 190);
        EXPECT_EQ(b.mid(28, 6), QByteArray("\x05" "Arial"));
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 54), 12);
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 84), 10);
        // Key 28 (Enter): value 13, Shift value 0, special Return, 75 x 50 at 645, 70, the special keys' colour.
        const char *enter = b.constData() + KeysAt + 28 * Record;
        EXPECT_EQ(QByteArray(enter, 6), QByteArray("\x05" "Enter"));
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 33), 13);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 37), 0);
        EXPECT_EQ(quint8(enter[45]), 8);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 46), 8037266);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 50), 5995117);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 62), 75);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 70), 645);
        EXPECT_EQ(qFromLittleEndian<qint32>(enter + 74), 70);
    }
    // Russian captions are Windows-1251: key 1 is Й (0xC9), key 53 ЛАТ.
    const QByteArray rus = SourceFile(QStringLiteral("KEYLTRUS"));
    EXPECT_EQ(rus.mid(KeysAt + Record, 2), QByteArray("\x01\xC9"));
    EXPECT_EQ(rus.mid(KeysAt + 53 * Record, 4), QByteArray("\x03\xCB\xC0\xD2"));
}

TEST(KeyboardLayout, BothLanguagesLoadWithTheirTags)
{
    const struct {
        int language;
        int tag;
        const char *key1, *key13, *key15Shift, *key50, *key50Shift, *key53;
    } cases[] = {
        {TRusEngKeyLayout::English, 409, "Q", "`", "@", "/", "?", "RUS"},
        {TRusEngKeyLayout::Russian, 419, "Й", "Ё", "\"", ".", ",", "ЛАТ"},
    };
    for (const auto &c : cases) {
        TTouchKeyboard board;
        TRusEngKeyLayout::Load(&board, c.language);
        EXPECT_EQ(board.Tag(), c.tag);
        ASSERT_EQ(board.KeyCount(), 54);
        EXPECT_EQ(board.size(), QSize(1024, 190));
        EXPECT_EQ(board.KeyFont().family(), "Arial");
        EXPECT_EQ(board.KeyFont().pointSize(), 12);
        EXPECT_EQ(board.SmallFont().pointSize(), 10);
        EXPECT_EQ(board.Key(1).Caption, QString::fromUtf8(c.key1));
        EXPECT_EQ(board.Key(13).Caption, QString::fromUtf8(c.key13));
        EXPECT_EQ(board.Key(15).ShiftCaption, QString::fromUtf8(c.key15Shift));
        EXPECT_EQ(board.Key(50).Caption, QString::fromUtf8(c.key50));
        EXPECT_EQ(board.Key(50).ShiftCaption, QString::fromUtf8(c.key50Shift));
        EXPECT_EQ(board.Key(53).Caption, QString::fromUtf8(c.key53));
        EXPECT_EQ(board.Key(53).KeyValue, 0);
        EXPECT_EQ(board.Key(51).KeyValue, 161);
        EXPECT_EQ(board.Key(51).SpecialKey, skShift);
        EXPECT_EQ(board.Key(52).SpecialKey, skSpaceBar);
        EXPECT_EQ(QRect(board.Key(52).X, board.Key(52).Y, board.Key(52).Width, board.Key(52).Height),
                  QRect(20, 120, 100, 50));
        EXPECT_EQ(board.Key(29).SpecialKey, skCapsLock);
        EXPECT_EQ(board.Key(29).Width, 75);
        // Colours come out of the Windows order: 10013878 is 0x98CCB6, blue 0x98, green 0xCC, red 0xB6.
        EXPECT_EQ(board.Key(1).Color, QColor(0xB6, 0xCC, 0x98));
        EXPECT_EQ(board.Key(0).Color, QColor(0x92, 0xA3, 0x7A));
        EXPECT_EQ(board.Key(1).TextColor, QColor(Qt::black));
        EXPECT_EQ(board.KeyButton(53)->geometry(), QRect(954, 20, 50, 50));
    }
    // Only English is 0; every other language is Russian.
    TTouchKeyboard other;
    TRusEngKeyLayout::Load(&other, 7);
    EXPECT_EQ(other.Tag(), 419);
}

TEST(KeyboardLayout, SignatureIsTrimmedAndCaseFree)
{
    const QByteArray good = SourceFile(QStringLiteral("KEYLTENG"));
    ASSERT_EQ(good.size(), 4300);
    const struct {
        QByteArray signature;
        bool taken;
    } cases[] = {
        {"KBDLAYOUT_V1.1  ", true},
        {"  kbdlayout_v1.1", true},
        {QByteArray("\t\x01kbdlayout_v1.1", 16), true},
        {QByteArray("kbdlayout_v1.1\r\n", 16), true},
        {"kbdlayout_v1.2  ", false},
        {"kbdlayout v1.1  ", false},
        {QByteArray(16, '\0'), false},
    };
    for (const auto &c : cases) {
        QByteArray bytes = good;
        bytes.replace(0, 16, c.signature);
        TTouchKeyboard board;
        const QString error = LoadInto(WithOneKey(board), bytes);
        if (c.taken) {
            EXPECT_TRUE(error.isEmpty()) << c.signature.toStdString() << ": " << error.toStdString();
            EXPECT_EQ(board.KeyCount(), 54);
        } else {
            EXPECT_EQ(error, "invalid key data") << c.signature.toStdString();
            EXPECT_EQ(board.KeyCount(), 1);
            EXPECT_EQ(board.Key(0).Caption, "old");
            EXPECT_EQ(board.size(), QSize(77, 55));
        }
    }
}

TEST(KeyboardLayout, BrokenLayoutsAreRefusedAndChangeNothing)
{
    const QByteArray good = SourceFile(QStringLiteral("KEYLTRUS"));
    ASSERT_EQ(good.size(), 4300);
    auto with = [&](const std::function<void(QByteArray &)> &change) {
        QByteArray bytes = good;
        change(bytes);
        return bytes;
    };
    const struct {
        const char *what;
        QByteArray bytes;
        const char *error; // pattern found in the message
    } cases[] = {
        {"empty", QByteArray(), "truncated"},
        {"cut in the signature", good.left(10), "truncated"},
        {"cut in the header", good.left(50), "truncated"},
        // A stream only finds out at the record that is short.
        {"cut in a key", good.left(KeysAt + 20 * Record + 30), "does not fit|key 20: truncated"},
        {"one key short", good.left(good.size() - Record), "does not fit|key 53: truncated"},
        {"count beyond the data", with([](QByteArray &b) { PutInt(b, 16, 55); }),
         "key count 55 does not fit|key 54: truncated"},
        {"huge count", with([](QByteArray &b) { PutInt(b, 16, 0x7FFFFFFF); }), "does not fit|key 54: truncated"},
        {"negative count", with([](QByteArray &b) { PutInt(b, 16, -1); }), "negative"},
        {"caption length 11", with([](QByteArray &b) { b[KeysAt + 5 * Record] = 11; }), "key 5: caption: length 11"},
        {"Shift caption length 255",
         with([](QByteArray &b) { b[KeysAt + 7 * Record + 11] = char(255); }), "key 7: Shift caption"},
        {"AltGr caption length 12", with([](QByteArray &b) { b[KeysAt + 22] = 12; }), "key 0: AltGr caption"},
        {"font name length 26", with([](QByteArray &b) { b[28] = 26; }), "font name: length 26"},
        {"small font name length 200", with([](QByteArray &b) { b[58] = char(200); }), "small font name"},
        {"special key 28", with([](QByteArray &b) { b[KeysAt + 3 * Record + 45] = 28; }), "special key 28"},
        {"negative key width", with([](QByteArray &b) { PutInt(b, KeysAt + 62, -50); }), "key width -50"},
        {"huge keyboard", with([](QByteArray &b) { PutInt(b, 20, 1 << 30); }), "keyboard width"},
        {"font size 0", with([](QByteArray &b) { PutInt(b, 54, 0); }), "font size 0"},
    };
    for (const auto &c : cases) {
        for (bool sequential : {false, true}) {
            TTouchKeyboard board;
            const QString error = LoadInto(WithOneKey(board), c.bytes, sequential);
            EXPECT_TRUE(error.contains(QRegularExpression(QString::fromUtf8(c.error))))
                << c.what << (sequential ? " (stream)" : "") << ": " << error.toStdString();
            EXPECT_EQ(board.KeyCount(), 1) << c.what;
            EXPECT_EQ(board.size(), QSize(77, 55)) << c.what;
        }
    }
    // Bytes after the announced keys are no part of the layout.
    TTouchKeyboard board;
    EXPECT_TRUE(LoadInto(board, good + QByteArray(100, 'x')).isEmpty());
    EXPECT_EQ(board.KeyCount(), 54);
}

TEST(KeyboardLayout, ScalingRoundsTheBoardAndCutsTheKeys)
{
    TTouchKeyboard board;
    TRusEngKeyLayout::Load(&board, TRusEngKeyLayout::English);
    TAdvKeyboardLayout::Scale(&board, 1280.0 / 1024, 1024.0 / 768);
    EXPECT_EQ(board.size(), QSize(1280, 253)); // 253.33
    // Key 1: 50 wide at X 70 becomes 62 wide (62.5) at X 87 (87.5): cut, not rounded.
    EXPECT_EQ(board.Key(1).Width, 62);
    EXPECT_EQ(board.Key(1).X, 87);
    EXPECT_EQ(board.Key(1).Height, 66); // 66.67
    EXPECT_EQ(board.Key(1).Y, 26);      // 26.67
    EXPECT_EQ(board.KeyButton(1)->geometry(), QRect(87, 26, 62, 66));
    // Scaling works on what is there: a second time scales again.
    TAdvKeyboardLayout::Scale(&board, 2, 1);
    EXPECT_EQ(board.Key(1).Width, 124);
    EXPECT_EQ(board.size(), QSize(2560, 253));
}
