// Writes the kiosk's two full keyboard layouts, KEYLTENG (English) and
// KEYLTRUS (Russian), in the "kbdlayout_v1.1" format from the key table below.
//   make_key_layouts <folder>     writes <folder>/KEYLTENG and <folder>/KEYLTRUS
// The files in resources/files/ are this program's output; a test regenerates
// them and compares the bytes. The writer is deliberately independent of the
// kiosk's reader (offsets and the Windows-1251 encoding are worked out here).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Windows RGB values (0x00BBGGRR).
constexpr int32_t KeyColor = 10013878;
constexpr int32_t SpecialColor = 8037266;
constexpr int32_t DownColor = 5995117;
constexpr int32_t TextColor = 0;

// Special keys as the format numbers them.
constexpr uint8_t None = 0, Shift = 3, CapsLock = 4, Return = 8, Tab = 14, Backspace = 17, SpaceBar = 18;

struct Key {
    const char *caption; // UTF-8
    const char *shift = "";
    const char *altGr = "";
    int32_t value = -1;
    int32_t shiftValue = -1;
    int32_t altGrValue = -1;
    uint8_t special = None;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 50;
};

// UTF-8 to Windows-1251 for the characters the layouts use: ASCII, the
// Cyrillic capitals and small letters, Ё, ё and №.
std::string ToCp1251(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        uint32_t code;
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            code = (uint32_t(c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            code = (uint32_t(c & 0x0F) << 12) | (uint32_t(uint8_t(utf8[i + 1]) & 0x3F) << 6) |
                   (uint8_t(utf8[i + 2]) & 0x3F);
            i += 3;
        } else {
            throw std::runtime_error("bad UTF-8 in the key table");
        }
        if (code < 0x80)
            out += char(code);
        else if (code >= 0x410 && code <= 0x44F)
            out += char(0xC0 + (code - 0x410));
        else if (code == 0x401)
            out += char(0xA8);
        else if (code == 0x451)
            out += char(0xB8);
        else if (code == 0x2116)
            out += char(0xB9);
        else
            throw std::runtime_error("character outside the layouts' code page");
    }
    return out;
}

void PutInt(std::string &out, int32_t value)
{
    const auto v = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out += char((v >> shift) & 0xFF);
}

// One length byte, then the field; bytes after the text are zero.
void PutShortString(std::string &out, const std::string &utf8, size_t field)
{
    const std::string text = ToCp1251(utf8);
    if (text.size() > field)
        throw std::runtime_error("text longer than its field: " + utf8);
    out += char(text.size());
    out += text;
    out.append(field - text.size(), '\0');
}

bool IsSpecialColoured(uint8_t special)
{
    return special == Tab || special == Backspace || special == Return || special == CapsLock || special == Shift;
}

std::string Layout(const std::vector<Key> &keys)
{
    std::string out = "kbdlayout_v1.1  ";
    PutInt(out, int32_t(keys.size()));
    PutInt(out, 1024);
    PutInt(out, 190);
    PutShortString(out, "Arial", 25);
    PutInt(out, 12);
    PutShortString(out, "Arial", 25);
    PutInt(out, 10);
    for (const Key &k : keys) {
        PutShortString(out, k.caption, 10);
        PutShortString(out, k.shift, 10);
        PutShortString(out, k.altGr, 10);
        PutInt(out, k.value);
        PutInt(out, k.shiftValue);
        PutInt(out, k.altGrValue);
        out += char(k.special);
        PutInt(out, IsSpecialColoured(k.special) ? SpecialColor : KeyColor);
        PutInt(out, DownColor);
        PutInt(out, TextColor);
        PutInt(out, TextColor);
        PutInt(out, k.width);
        PutInt(out, 50);
        PutInt(out, k.x);
        PutInt(out, k.y);
    }
    if (out.size() != 88 + keys.size() * 78)
        throw std::runtime_error("record size slipped");
    return out;
}

// The character keys of one language; everything else is shared.
struct Language {
    const char *row1[12];       // keys 1-12
    const char *row1Shift[12];  // their Shift captions
    const char *grave[2];       // key 13 and its Shift caption
    const char *digitShift[10]; // Shift captions of keys 14-23 (digits 1-9, 0)
    const char *key14AltGr;
    const char *row2[11];       // keys 30-40
    const char *row2Shift[11];
    const char *row3[10];       // keys 41-50
    const char *row3Shift[10];
    const char *language;       // key 53
};

std::vector<Key> Keys(const Language &l)
{
    std::vector<Key> keys;
    keys.push_back({"->", "<-", "", 9, -1, -1, Tab, 20, 20});
    for (int i = 0; i < 12; ++i)
        keys.push_back({l.row1[i], l.row1Shift[i], "", -1, -1, -1, None, 70 + 50 * i, 20});
    keys.push_back({l.grave[0], l.grave[1], "", -1, -1, -1, None, 754, 20});
    static const char *digits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i)
        keys.push_back({digits[i], l.digitShift[i], i == 0 ? l.key14AltGr : "", -1, -1, -1, None, 754 + 50 * (i % 5),
                        i < 5 ? 70 : 120});
    keys.push_back({"-", "_", "", -1, -1, -1, None, 804, 20});
    keys.push_back({"=", "+", "", -1, -1, -1, None, 854, 20});
    keys.push_back({"\\", "|", "", -1, -1, -1, None, 904, 20});
    keys.push_back({"Back", "", "", 8, -1, -1, Backspace, 670, 20});
    keys.push_back({"Enter", "", "", 13, 0, 0, Return, 645, 70, 75});
    keys.push_back({"Caps Lock", "", "", 20, 0, 0, CapsLock, 20, 70, 75});
    for (int i = 0; i < 11; ++i)
        keys.push_back({l.row2[i], l.row2Shift[i], "", -1, -1, -1, None, 95 + 50 * i, 70});
    for (int i = 0; i < 10; ++i)
        keys.push_back({l.row3[i], l.row3Shift[i], "", -1, -1, -1, None, 120 + 50 * i, 120});
    keys.push_back({"Shift", "", "", 161, -1, -1, Shift, 620, 120, 100});
    keys.push_back({"", "", "", 32, -1, -1, SpaceBar, 20, 120, 100});
    keys.push_back({l.language, "", "", 0, -1, -1, None, 954, 20});
    if (keys.size() != 54)
        throw std::runtime_error("the layouts have 54 keys");
    return keys;
}

const Language English = {
    {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]"},
    {"", "", "", "", "", "", "", "", "", "", "{", "}"},
    {"`", "~"},
    {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")"},
    "|",
    {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", ","},
    {"", "", "", "", "", "", "", "", "", ":", "\""},
    {"Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"},
    {"", "", "", "", "", "", "", "<", ">", "?"},
    "RUS",
};

const Language Russian = {
    {"Й", "Ц", "У", "К", "Е", "Н", "Г", "Ш", "Щ", "З", "Х", "Ъ"},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
    {"Ё", ""},
    {"!", "\"", "№", ";", "%", ":", "?", "*", "(", ")"},
    "",
    {"Ф", "Ы", "В", "А", "П", "Р", "О", "Л", "Д", "Ж", "Э"},
    {"", "", "", "", "", "", "", "", "", "", ""},
    {"Я", "Ч", "С", "М", "И", "Т", "Ь", "Б", "Ю", "."},
    {"", "", "", "", "", "", "", "", "", ","},
    "ЛАТ",
};

bool Write(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::string folder = argv[1];
        if (!Write(folder + "/KEYLTENG", Layout(Keys(English))) || !Write(folder + "/KEYLTRUS", Layout(Keys(Russian)))) {
            std::fprintf(stderr, "cannot write into %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
