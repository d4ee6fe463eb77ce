#include "KioskPrinter.h"

#include "KioskCfg.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

namespace {

QString PdfFileName()
{
    return qEnvironmentVariable(TKioskPrinter::PdfFileVariable);
}

/// Splits after every blank: each word keeps its trailing blank, a run of
/// blanks gives one-blank words, and the last word has none.
QStringList SplitWords(const QString &text)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        word += c;
        if (c == u' ') {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

/// The text's own lines; a single break at the very end ends the last line
/// rather than opening an empty one.
QStringList SplitAtBreaks(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList parts = text.split(breaks);
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

/// Ends the document on every way out of the printing loop.
class DocumentGuard {
public:
    explicit DocumentGuard(QPainter &painter) : m_painter(painter) {}
    ~DocumentGuard()
    {
        if (m_painter.isActive())
            m_painter.end();
    }

private:
    QPainter &m_painter;
};

} // namespace

TKioskPrinter::TKioskPrinter(TPrinterOptions *options)
{
    CheckPrinter();
    Options = options;
    if (PrinterPresent && Options
        && !QFontDatabase::families().contains(Options->FontName, Qt::CaseInsensitive))
        Options->FontName = QStringLiteral("Arial");
}

TKioskPrinter::~TKioskPrinter()
{
    Options = nullptr;
}

bool TKioskPrinter::CheckPrinter()
{
    PrinterPresent = false;
    m_printer.reset();
    try {
        const QString pdf = PdfFileName();
        if (!pdf.isEmpty()) {
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setOutputFileName(pdf);
            PrinterName = pdf;
        } else {
            const QPrinterInfo info = QPrinterInfo::defaultPrinter();
            if (info.isNull())
                return false;
            m_printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
            PrinterName = info.printerName();
        }
        PrinterPresent = true;
    } catch (const std::exception &) {
        m_printer.reset();
    }
    return PrinterPresent;
}

bool TKioskPrinter::Enabled() const
{
    return Options && Options->Enabled;
}

int TKioskPrinter::PageWidth() const
{
    return m_printer ? m_printer->width() : 0;
}

int TKioskPrinter::PageHeight() const
{
    return m_printer ? m_printer->height() : 0;
}

QFont TKioskPrinter::ReceiptFont() const
{
    QFont font(Options->FontName);
    if (Options->FontSize > 0)
        font.setPointSize(Options->FontSize);
    return font;
}

void TKioskPrinter::PrintReceipt(const QStringList &lines, const QString &title)
{
    if (!PrinterPresent || !Enabled())
        return;
    QStringList receipt = Options->Header;
    if (!Options->Header.isEmpty())
        receipt << QString();
    receipt << lines;
    if (!Options->Footer.isEmpty())
        receipt << QString() << Options->Footer;
    WrapLines(receipt);
    PrintLines(receipt, title);
}

void TKioskPrinter::PrintTestPage(QStringList &lines)
{
    if (!PrinterPresent || !Enabled())
        return;
    lines << QString() << QStringLiteral("Тест принтера")
          << QStringLiteral("Принтер: ") + PrinterName
          << QStringLiteral("Шрифт: %1 %2").arg(Options->FontName).arg(Options->FontSize)
          << QStringLiteral("Отступ слева: %1 пкс").arg(Options->LeftOffset)
          << QStringLiteral("Отступ сверху: %1 пкс").arg(Options->TopOffset)
          << QStringLiteral("Размер страницы: %1x%2 пкс").arg(PageWidth()).arg(PageHeight());
    PrintReceipt(lines, PrinterName + QStringLiteral(" TestPage"));
}

void TKioskPrinter::WrapLines(QStringList &lines) const
{
    QStringList wrapped;
    for (const QString &line : std::as_const(lines))
        WrapLine(line, wrapped);
    lines = wrapped;
}

void TKioskPrinter::WrapLine(const QString &text, QStringList &out) const
{
    if (text.isEmpty() || !m_printer || !Options) {
        out << text;
        return;
    }
    // Measured with the font the receipt is printed in, on the printer itself,
    // so the width here is the width on paper.
    const QFontMetricsF metrics(ReceiptFont(), m_printer.get());
    const qreal limit = PageWidth() - 2.0 * Options->LeftOffset;
    for (const QString &part : SplitAtBreaks(text)) {
        QString current;
        for (const QString &word : SplitWords(part)) {
            // An over-wide word goes onto an empty line rather than after one.
            if (current.isEmpty() || metrics.horizontalAdvance(current + word) < limit) {
                current += word;
            } else {
                out << current;
                current = word;
            }
        }
        out << current;
    }
}

void TKioskPrinter::PrintLines(const QStringList &lines, const QString &title)
{
    if (!m_printer)
        return;
    m_printer->setDocName(title);
    QPainter painter;
    if (!painter.begin(m_printer.get()))
        throw EKioskPrinter(QStringLiteral("Не удалось начать печать на принтере %1").arg(PrinterName));
    DocumentGuard guard(painter);
    painter.setFont(ReceiptFont());
    const QFontMetricsF metrics(painter.font(), m_printer.get());
    const qreal h = metrics.height();
    const int top = Options->TopOffset;
    const int pageHeight = PageHeight();
    int row = 0;
    for (const QString &line : lines) {
        qreal y = h * row + top;
        // A row whose foot would pass the bottom margin goes to a new page first;
        // a row taller than the whole page is printed once all the same.
        if (row > 0 && y + h + top > pageHeight) {
            if (!m_printer->newPage())
                throw EKioskPrinter(QStringLiteral("Не удалось начать новую страницу на принтере %1").arg(PrinterName));
            row = 0;
            y = top;
        }
        painter.drawText(QPointF(Options->LeftOffset, y + metrics.ascent()), line);
        ++row;
    }
}
