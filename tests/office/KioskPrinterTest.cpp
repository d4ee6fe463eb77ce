// Receipts go to a PDF file; pdftotext reads back where every word landed,
// so the tests see the paper as a reader would: rows, blank rows, pages.
#include "KioskCfg.h"
#include "KioskPrinter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// One printed word with its box in points, measured from the top left corner of the page, so a
// larger yMin is further down.
struct Word {
    double xMin, yMin, xMax, yMax;
    QString text;
};

struct Page {
    double width = 0, height = 0;
    QList<Word> words;
};

struct PdfDocument {
    QString title;
    QList<Page> pages;
};

// Runs pdftotext with its output on stdout and walks the markup by start tags. A page's tag comes
// before its words, so each word belongs to the page added last.
PdfDocument ReadPdf(const QString &file)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    // Only an EXPECT: if the tool is missing or takes over 20 seconds, the document comes back
    // without pages and the caller's own page check fails too.
    EXPECT_TRUE(pdftotext.waitForFinished(20000));
    PdfDocument doc;
    QXmlStreamReader xml(pdftotext.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Taken before any text is read, because readElementText moves the reader on to the end
        // tag, where the attributes are no longer available.
        const auto a = xml.attributes();
        if (xml.name() == u"title") {
            doc.title = xml.readElementText();
        } else if (xml.name() == u"page") {
            Page page;
            page.width = a.value(QStringLiteral("width")).toDouble();
            page.height = a.value(QStringLiteral("height")).toDouble();
            doc.pages.append(page);
        } else if (xml.name() == u"word") {
            Word w{a.value(QStringLiteral("xMin")).toDouble(), a.value(QStringLiteral("yMin")).toDouble(), a.value(QStringLiteral("xMax")).toDouble(),
                   a.value(QStringLiteral("yMax")).toDouble(), {}};
            w.text = xml.readElementText();
            doc.pages.last().words.append(w);
        }
    }
    return doc;
}

// Sends the receipts to a PDF in a temporary folder and turns the word positions back into rows.
// Tests set their options before they make the printer, and Geometry reads the same options, so
// the expected layout follows the font and offsets in use.
class KioskPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("receipt.pdf"));
        // Set before any printer is made, since the constructor decides from it whether a printer
        // is present.
        qputenv(TKioskPrinter::PdfFileVariable, pdf.toLocal8Bit());
        options.FontName = QStringLiteral("DejaVu Sans");
        options.Header.clear();
        options.Footer.clear();
    }
    // The environment belongs to the whole process, so a value left here would reach tests outside
    // this fixture.
    void TearDown() override { qunsetenv(TKioskPrinter::PdfFileVariable); }

    /// Points per device pixel, the page's top margin in points and the row
    /// height in points, taken from a printer set up as the receipts' one.
    void Geometry(double &factor, double &marginTop, double &rowHeight) const
    {
        QPrinter reference(QPrinter::HighResolution);
        reference.setOutputFormat(QPrinter::PdfFormat);
        // A point is 1/72 inch. At 1200 dots per inch the factor is 0.06, so an offset of 100
        // pixels is 6 points.
        factor = 72.0 / reference.resolution();
        marginTop = reference.pageLayout().paintRect(QPageLayout::Point).top();
        QFont font(options.FontName);
        font.setPointSize(options.FontSize);
        // Measured against the printer, not the screen, so the height is in printer pixels before
        // it is turned into points.
        rowHeight = QFontMetricsF(font, &reference).height() * factor;
    }

    /// Each page as its rows from the top offset down, blank rows included.
    QList<QStringList> Rows(const PdfDocument &doc) const
    {
        double factor, marginTop, rowHeight;
        Geometry(factor, marginTop, rowHeight);
        // Where row 0 starts: the page margin is already in points, while the top offset is in
        // pixels and has to be converted.
        const double first = marginTop + options.TopOffset * factor;
        QList<QStringList> pages;
        for (const Page &page : doc.pages) {
            QStringList rows;
            for (const Word &w : page.words) {
                // Rounding absorbs the small gap between the top of a row and the top of a word's
                // box. A word 2.2 row heights below the first row is in row 2. A negative row
                // would mean text above the top offset.
                const int row = qRound((w.yMin - first) / rowHeight);
                EXPECT_GE(row, 0) << w.text.toStdString();
                // Fills up the rows without words, which is how blank rows become visible. Blank
                // rows after the last word of a page cannot be seen this way.
                while (rows.size() <= row)
                    rows << QString();
                rows[row] += (rows[row].isEmpty() ? QString() : QStringLiteral(" ")) + w.text;
            }
            pages << rows;
        }
        return pages;
    }

    QTemporaryDir dir;
    QString pdf;
    // Printers get a pointer to this object and may write to it, as the font fallback does, so it
    // has to outlive them.
    TPrinterOptions options;
};

TEST_F(KioskPrinterTest, ReceiptFramesBodyWithHeaderAndFooterAndTheirBlankRows)
{
    struct Case {
        // The blank row belongs to the header or footer: it appears only where that block has
        // lines, and an empty block adds nothing.
        QStringList header, footer, rows;
    } cases[] = {
        {{}, {}, {"Order 12", "Sum 100"}},
        {{"Lumivex", "Kiosk 7"}, {}, {"Lumivex", "Kiosk 7", "", "Order 12", "Sum 100"}},
        {{}, {"Thank you"}, {"Order 12", "Sum 100", "", "Thank you"}},
        {{"Lumivex"}, {"Thank you", "Bye"}, {"Lumivex", "", "Order 12", "Sum 100", "", "Thank you", "Bye"}},
    };
    for (const Case &c : cases) {
        options.Header = c.header;
        options.Footer = c.footer;
        TKioskPrinter printer(&options);
        ASSERT_TRUE(printer.PrinterPresent);
        // Removes the last case's file, so a receipt that was not printed cannot pass with the old
        // one.
        QFile::remove(pdf);
        printer.PrintReceipt({QStringLiteral("Order 12"), QStringLiteral("Sum 100")}, QStringLiteral("Bill 12"));
        const PdfDocument doc = ReadPdf(pdf);
        EXPECT_EQ(doc.title, QStringLiteral("Bill 12"));
        const QList<QStringList> pages = Rows(doc);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0], c.rows) << c.header.join(u'|').toStdString() << " / " << c.footer.join(u'|').toStdString();
    }
}

TEST_F(KioskPrinterTest, WrapLineSplitsAtBlanksAndBreaksAndNeverCutsAWord)
{
    TKioskPrinter printer(&options);
    ASSERT_TRUE(printer.PrinterPresent);
    // 400 wide letters are far wider than a page, which forces the choice between cutting the word
    // and letting it stand alone on its row.
    const QString longWord = QString(400, u'W');
    struct Case {
        QString text;
        QStringList lines;
    } cases[] = {
        {"", {""}},
        {"three short words", {"three short words"}},
        {"two  blanks", {"two  blanks"}},
        {"first\r\nsecond\nthird", {"first", "second", "third"}},
        {"closed\r\n", {"closed"}},
        {"above\n\nbelow", {"above", "", "below"}},
        {longWord, {longWord}},
        {"short " + longWord + " tail", {"short ", longWord + " ", "tail"}},
    };
    // The blank at a split stays at the end of the upper row, as in "short ", so no character is
    // lost there. Line breaks are dropped: one at the end adds no empty row, two in a row give
    // one, and an empty text still gives one row.
    for (const Case &c : cases) {
        QStringList out;
        printer.WrapLine(c.text, out);
        EXPECT_EQ(out, c.lines) << c.text.left(40).toStdString();
    }
}

TEST_F(KioskPrinterTest, WrappedRowsStayInsideThePageAtTheReceiptFontSize)
{
    // A large receipt font: measuring with any other font would let rows run off the paper.
    options.FontSize = 28;
    options.LeftOffset = 400;
    TKioskPrinter printer(&options);
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("w%1").arg(i);
    // All 60 words are passed as a single line, so each further row found in the PDF comes from
    // wrapping.
    printer.PrintReceipt({words.join(u' ')}, QStringLiteral("wrap"));

    const PdfDocument doc = ReadPdf(pdf);
    ASSERT_EQ(doc.pages.size(), 1);
    double factor, marginTop, rowHeight;
    Geometry(factor, marginTop, rowHeight);
    // Measured from the first printed word, so the side margin need not be known. The usable width
    // is the page less the left offset on both sides, here 800 pixels in all.
    const double left = doc.pages[0].words.value(0).xMin;
    const double right = left + (printer.PageWidth() - 2.0 * options.LeftOffset) * factor;
    QStringList printed;
    for (const Word &w : doc.pages[0].words) {
        EXPECT_LE(w.xMax, right + 0.5) << w.text.toStdString();
        printed << w.text;
    }
    // Wrapping must neither lose, repeat nor reorder a word. More than two rows show that it took
    // place, and no row between them may be blank.
    EXPECT_EQ(printed, words);
    const QStringList rows = Rows(doc).value(0);
    EXPECT_GT(rows.size(), 2);
    EXPECT_FALSE(rows.contains(QString()));
}

TEST_F(KioskPrinterTest, RowThatWouldRunIntoTheBottomMarginStartsTheNextPage)
{
    options.TopOffset = 3000; // a wide margin makes a row inside it plain to see
    TKioskPrinter printer(&options);
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("line%1").arg(i);
    printer.PrintReceipt(lines, QStringLiteral("paging"));

    const PdfDocument doc = ReadPdf(pdf);
    const QList<QStringList> pages = Rows(doc);
    ASSERT_GE(pages.size(), 3);
    double factor, marginTop, rowHeight;
    Geometry(factor, marginTop, rowHeight);
    // The top offset is kept free at the foot of the page as well. At 0.06 points per pixel, 3000
    // pixels are 180 points at each end.
    const double bottom = marginTop + (printer.PageHeight() - options.TopOffset) * factor;
    QStringList printed;
    for (int p = 0; p < pages.size(); ++p) {
        EXPECT_FALSE(pages[p].value(0).isEmpty()) << "page " << p << " begins with a blank row";
        printed << pages[p];
        // The lower edge of the last row, taken as a word's top plus one full row height.
        double lowest = 0;
        for (const Word &w : doc.pages[p].words)
            lowest = qMax(lowest, w.yMin + rowHeight);
        EXPECT_LE(lowest, bottom + 0.5) << "page " << p;
        // A page may end only when one more row would cross the bottom line. The last page is left
        // out, since it ends when the lines run out.
        if (p + 1 < pages.size()) {
            EXPECT_GT(lowest + rowHeight, bottom) << "page " << p << " has room for another row";
        }
    }
    // Rows of all pages joined together give the input again, so no line is lost or printed twice
    // at a page change.
    EXPECT_EQ(printed, lines);
}

TEST_F(KioskPrinterTest, TestPageAppendsPrinterDataAndCarriesHeaderAndFooter)
{
    options.Header = {QStringLiteral("HEAD")};
    options.Footer = {QStringLiteral("FOOT")};
    options.LeftOffset = 30;
    options.TopOffset = 60;
    TKioskPrinter printer(&options);
    QStringList lines{QStringLiteral("operator")};
    printer.PrintTestPage(lines);
    // PrintTestPage adds its lines to the caller's list, after a blank one. The size 10 comes from
    // the default options, as this test sets no font size.
    const QStringList expected{
        "operator", "", "Тест принтера", "Принтер: " + pdf, "Шрифт: DejaVu Sans 10", "Отступ слева: 30 пкс",
        "Отступ сверху: 60 пкс",
        QStringLiteral("Размер страницы: %1x%2 пкс").arg(printer.PageWidth()).arg(printer.PageHeight())};
    EXPECT_EQ(lines, expected);

    const PdfDocument doc = ReadPdf(pdf);
    EXPECT_EQ(doc.title, pdf + " TestPage");
    ASSERT_EQ(doc.pages.size(), 1);
    const QStringList rows = Rows(doc).value(0);
    EXPECT_EQ(rows.value(0), QStringLiteral("HEAD"));
    EXPECT_EQ(rows.value(2), QStringLiteral("operator"));
    EXPECT_EQ(rows.value(4), QStringLiteral("Тест принтера"));
    EXPECT_EQ(rows.value(rows.size() - 1), QStringLiteral("FOOT"));
    // Header, blank, the eight lines, blank and footer make 12 rows. The sum holds only while no
    // line is long enough to wrap, the PDF path included.
    EXPECT_EQ(rows.size(), 1 + 1 + expected.size() + 1 + 1);
}

TEST_F(KioskPrinterTest, DisabledPrinterPrintsNothingAndLeavesTheTestLinesAlone)
{
    options.Enabled = false;
    TKioskPrinter printer(&options);
    // PrinterPresent tells that a printer was found and does not depend on Enabled; the two print
    // calls are what check the switch.
    ASSERT_TRUE(printer.PrinterPresent);
    QStringList lines{QStringLiteral("operator")};
    printer.PrintTestPage(lines);
    printer.PrintReceipt({QStringLiteral("Order 1")}, QStringLiteral("Bill 1"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("operator")});
    // The temporary folder is new for each test, so a file here could only come from the calls
    // above.
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(KioskPrinterTest, DocumentThatCannotStartIsTheCallersError)
{
    // Points into folders that do not exist. The printer can still be made, and the failure shows
    // only when a document is started.
    qputenv(TKioskPrinter::PdfFileVariable, dir.filePath(QStringLiteral("missing/folder/receipt.pdf")).toLocal8Bit());
    TKioskPrinter printer(&options);
    ASSERT_TRUE(printer.PrinterPresent);
    EXPECT_THROW(printer.PrintReceipt({QStringLiteral("Order 1")}, QStringLiteral("Bill 1")), EKioskPrinter);
}

TEST_F(KioskPrinterTest, FontTheSystemLacksFallsBackToArial)
{
    const QString cases[][2] = {{"DejaVu Sans", "DejaVu Sans"},
                                {"dejavu sans", "dejavu sans"},
                                {"No Such Receipt Font", "Arial"}};
    for (const auto &c : cases) {
        options.FontName = c[0];
        // The constructor does the replacement and writes it into the caller's options. The name
        // is compared without regard to case and a match keeps its spelling: "dejavu sans" stays
        // in lower case.
        TKioskPrinter printer(&options);
        EXPECT_EQ(options.FontName, c[1]);
    }
}

} // namespace

namespace {

// Stands outside the fixture, which would set the PDF variable and so provide a printer.
TEST(KioskPrinterWithoutPrinter, IgnoresEveryRequestAndKeepsTheFont)
{
    qunsetenv(TKioskPrinter::PdfFileVariable);
    // With a default printer the calls below would print on real paper and PrinterPresent would be
    // true.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    TPrinterOptions options;
    options.FontName = QStringLiteral("No Such Receipt Font");
    options.Header = {QStringLiteral("HEAD")};
    TKioskPrinter printer(&options);
    EXPECT_FALSE(printer.PrinterPresent);
    // Without a printer the font is not checked, so even an unknown name stays instead of turning
    // into Arial.
    EXPECT_EQ(options.FontName, QStringLiteral("No Such Receipt Font"));
    QStringList lines{QStringLiteral("operator")};
    printer.PrintTestPage(lines);
    printer.PrintReceipt(lines, QStringLiteral("Bill 1"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("operator")});
}

} // namespace
