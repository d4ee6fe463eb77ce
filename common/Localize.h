#pragma once
// The compiled-in message table in Russian and English. Every text a player
// sees about money, balances, downloads, receipts and server results comes
// from here, with the currency text and the line breaks already filled in;
// callers fill the "%d" and "%s" place-holders themselves.
//
// Texts are grouped in sections, one class per screen family; each section
// keeps its own copy of the language and the currency, which only the
// localizer's setters change.
#include <QString>

#include <cstdint>

/// Replaces "{currency}" by Currency, then "{br}" by CR LF, both found
/// without regard to case; a currency text holding "{br}" gets a break too.
QString ApplyTextMacros(const QString &text, const QString &currency);

class TLocalizer;

/// What every section shares: its language, its currency and the lookup.
class TLocalizeSection {
public:
    int LanguageIndex() const { return m_languageIndex; }
    const QString &Currency() const { return m_currency; }

protected:
    TLocalizeSection() = default;
    /// Text Number of the table in this section's language, macros expanded.
    /// A language index other than 0 or 1, or a number the table does not
    /// hold, raises ERangeError.
    QString Text(int number) const;

private:
    friend class TLocalizer;
    int m_languageIndex = 0;
    QString m_currency;
};

/// Server results and the server link.
class TSharedSection : public TLocalizeSection {
public:
    QString LostConnection() const;          ///< 32
    QString IntermediateServerError() const; ///< 48
    /// A result text by its table number; only the result-code translation
    /// uses this, for the texts that have no getter of their own.
    QString ResultText(int number) const { return Text(number); }
};

/// The hand-over to the updater.
class TTUpdateCheckerFormSection : public TLocalizeSection {
public:
    QString CantCreateUpdaterExe() const; ///< 285
    QString CantCreateUpdaterIni() const; ///< 286
};

/// The main forms and the kiosk frames.
class TKioskSection : public TLocalizeSection {
public:
    QString BalanceMenuTitle() const;     ///< 853
    QString AmountText() const;           ///< 854
    QString FilesProgress() const;        ///< 855
    QString KilobytesProgress() const;    ///< 856
    QString YourBalance() const;          ///< 857
    QString AmountDeposited() const;      ///< 858
    QString Payed() const;                ///< 859
    QString PayedWithResidue() const;     ///< 860
    QString DispenserCannotIssue() const; ///< 861
    QString DispenserMinAmount() const;   ///< 862
    QString Accepted() const;             ///< 863
    QString PaymentAccepted() const;      ///< 864
    QString AmountLabel() const;          ///< 865
    QString NominalLabel() const;         ///< 866
};

/// Receipt texts; every "%s" is a text the caller supplies.
class TlotoSection : public TLocalizeSection {
public:
    QString PaymentReceipt() const;         ///< 895
    QString PayoutReceipt() const;          ///< 896
    QString OperationPayoutReceipt() const; ///< 897
};

/// The fatal-error countdown.
class TCriticalErrorFormSection : public TLocalizeSection {
public:
    QString FatalError() const;      ///< 910
    QString RestartingAfter() const; ///< 911
};

/// The current language and currency and one object of every section.
/// Set during start-up, before other threads exist; read on the main thread.
class TLocalizer {
public:
    static constexpr int Russian = 0;
    static constexpr int English = 1;

    TLocalizer() = default;
    TLocalizer(const TLocalizer &) = delete;
    TLocalizer &operator=(const TLocalizer &) = delete;

    int LanguageIndex() const { return m_languageIndex; }
    const QString &Currency() const { return m_currency; }

    /// Minutes, UTC minus local time; stored at start-up, read by nothing.
    int32_t TimeZoneBias = 0;
    /// A value of the server's hello reply; stored, read by nothing.
    uint32_t ServerBias = 0;

    /// "RU" or "EN" in any letter case; any other name changes nothing.
    void SetLanguage(const QString &name);
    /// Primary language 9 selects English, 25 Russian, any other English.
    void SetLanguageByLocale(uint32_t languageId);
    /// The start-up's form: the system's language is Russian or it is not.
    void SetLanguageBySystem(bool systemLanguageIsRussian);
    /// Stores Index here and in every section; an index other than 0 or 1
    /// raises ERangeError and changes nothing.
    void SetLanguageIndex(int index);
    /// Stores Text here and in every section.
    void SetCurrency(const QString &text);

    /// The Windows primary language id of the current language: 0x19 or 0x09.
    uint32_t GetLanguageId() const;
    /// The low 10 bits of a Windows language id.
    static uint32_t PrimaryLangId(uint32_t languageId) { return languageId & 0x3FF; }

    const TSharedSection &SharedSection() const { return m_shared; }
    const TTUpdateCheckerFormSection &UpdateCheckerFormSection() const { return m_updateChecker; }
    const TKioskSection &KioskSection() const { return m_kiosk; }
    const TlotoSection &lotoSection() const { return m_loto; }
    const TCriticalErrorFormSection &CriticalErrorFormSection() const { return m_criticalError; }

private:
    template <typename F> void ForEachSection(F f);

    int m_languageIndex = Russian;
    QString m_currency;
    TSharedSection m_shared;
    TTUpdateCheckerFormSection m_updateChecker;
    TKioskSection m_kiosk;
    TlotoSection m_loto;
    TCriticalErrorFormSection m_criticalError;
};

/// The process-wide localizer: created on first use (so no other global's
/// construction can reach it before it exists), Russian with an empty
/// currency text, never freed.
TLocalizer &Localizer();
