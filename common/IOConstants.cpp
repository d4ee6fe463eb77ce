#include "IOConstants.h"

#include "Localize.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int None = -1;

// Codes whose text is the same for every client kind.
struct TCommonResult {
    uint16_t code;
    int text;
};
constexpr TCommonResult CommonResults[] = {
    {0, 0}, {12, 18}, {13, 17}, {50, 20}, {51, 21}, {52, 22},
};

// The server gives some codes a meaning of their own per client kind; these
// columns override the common text, an empty cell keeps it.
enum TKindColumn { kcGeneral, kcKind1, kcKind2, kcKind4And7, kcTerminal, kcColumns };

struct TKindResult {
    uint16_t code;
    int text[kcColumns];
};
constexpr TKindResult KindResults[] = {
    {1, {3, 3, 3, 3, 3}},
    {2, {4, 6, 5, 4, 11}},
    {3, {4, 6, 5, 4, 11}},
    {5, {8, 8, 8, 8, 12}},
    {6, {9, 9, 9, 9, 9}},
    {7, {10, 10, 10, 10, None}},
    {8, {None, 13, None, None, None}},
    {9, {15, 15, 15, None, 15}},
    {10, {None, None, None, 16, None}},
    {11, {2, 2, 2, 2, 2}},
    {12, {19, None, None, 18, None}},
    {101, {23, 23, 23, None, None}},
    {102, {24, 24, 24, None, None}},
    {103, {25, 25, 25, None, None}},
    {104, {26, 26, 26, None, None}},
    {105, {27, 27, 27, None, None}},
    {106, {28, 28, 28, None, None}},
    {201, {None, None, None, None, 29}},
    {202, {None, None, None, None, 30}},
    {203, {None, None, None, None, 31}},
};

/// The column of ClientKind, or kcColumns for the kinds that only get the common texts.
int ColumnOf(uint8_t clientKind)
{
    switch (clientKind) {
    case 0: case 3: case 9: return kcGeneral;
    case 1: return kcKind1;
    case 2: return kcKind2;
    case 4: case 7: return kcKind4And7;
    case 5: return kcTerminal;
    default: return kcColumns;
    }
}

int TextNumberFor(uint16_t code, uint8_t clientKind)
{
    int number = None;
    const auto *common = std::find_if(std::begin(CommonResults), std::end(CommonResults),
                                      [code](const TCommonResult &r) { return r.code == code; });
    if (common != std::end(CommonResults))
        number = common->text;

    const int column = ColumnOf(clientKind);
    if (column == kcColumns)
        return number;
    const auto *byKind = std::find_if(std::begin(KindResults), std::end(KindResults),
                                      [code](const TKindResult &r) { return r.code == code; });
    if (byKind != std::end(KindResults) && byKind->text[column] != None)
        number = byKind->text[column];
    return number;
}

} // namespace

void GetResultText(uint16_t code, uint8_t clientKind, const TLocalizer &localizer, QString &text)
{
    const int number = TextNumberFor(code, clientKind);
    if (number != None)
        text = localizer.SharedSection().ResultText(number);
}
