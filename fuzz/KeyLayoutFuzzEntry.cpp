/*
 * Reads one layout from memory and adds up its string sizes and key widths, so that the parsed
 * records are really used; EAdvKeyboardLayout is the accepted way to refuse a bad file.
 */
#include "KeyLayoutFuzzEntry.h"

#include "KeyboardLayoutFormat.h"

#include <QBuffer>

int FuzzKeyLayout(const uint8_t *data, size_t size)
{
    // fromRawData does not copy, so bytes points into the fuzzer's own buffer, which must outlive
    // the read.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        const TKeyboardLayoutData layout = KeyboardLayoutFormat::Read(buffer);
        // Touch what a keyboard would take, so a bad slice shows under the sanitizers.
        qsizetype sink = layout.FontName.size() + layout.SmallFontName.size();
        for (const TLayoutKeyRecord &key : layout.Keys)
            sink += key.Caption.size() + key.ShiftCaption.size() + key.AltGrCaption.size() + key.Width;
        volatile qsizetype keep = sink;
        (void)keep;
    } catch (const EAdvKeyboardLayout &) {
    }
    return 0;
}
