#pragma once
// Receipts and the printer test page. The screens build the lines; the
// printer frames them with the header and footer of the INI file, wraps them
// to the page width and prints them as one document on the system's default
// printer. Offsets, widths and heights are device pixels of the printer.
//
// When the environment variable TERVANE_RECEIPT_PDF names a file, that PDF
// file stands in for the default printer (every document replaces it); the
// tests print this way, and so can a kiosk without a printer attached.
#include "Exceptions.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;
class TPrinterOptions;

/// The printing system refused to start a document or a page.
TERVANE_EXCEPTION(EKioskPrinter, Exception)

class TKioskPrinter {
public:
    /// Name of the environment variable that sends documents to a PDF file.
    static inline const char *const PdfFileVariable = "TERVANE_RECEIPT_PDF";

    /// Looks for the default printer and keeps Options (not owned); with a
    /// printer present, a FontName the system lacks becomes "Arial" in Options.
    explicit TKioskPrinter(TPrinterOptions *options);
    ~TKioskPrinter();
    TKioskPrinter(const TKioskPrinter &) = delete;
    TKioskPrinter &operator=(const TKioskPrinter &) = delete;

    TPrinterOptions *Options = nullptr;
    /// A default printer was found at creation; without one every print is ignored.
    bool PrinterPresent = false;
    QString PrinterName;

    /// Finds the default printer again; true when there is one.
    bool CheckPrinter();
    bool Enabled() const;

    /// Header, an empty line, Lines, an empty line, footer (the empty lines only
    /// beside header or footer lines that exist), wrapped and printed.
    void PrintReceipt(const QStringList &lines, const QString &title);
    /// Appends the printer's own data to Lines and prints them as a receipt.
    void PrintTestPage(QStringList &lines);

    /// Word wrapping to the page width, measured with the receipt font: a word
    /// keeps its trailing blank, a word wider than the page stands alone and
    /// uncut, and a line break in the text starts a new line.
    void WrapLine(const QString &text, QStringList &out) const;
    void WrapLines(QStringList &lines) const;
    /// Prints the lines as they are, one per row, starting a new page before a
    /// row that would reach into the bottom margin (as high as TopOffset).
    void PrintLines(const QStringList &lines, const QString &title);

    /// Printable width and height of the page in device pixels (0 without a printer).
    int PageWidth() const;
    int PageHeight() const;

private:
    QFont ReceiptFont() const;

    std::unique_ptr<QPrinter> m_printer;
};
