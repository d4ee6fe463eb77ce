#pragma once
// Base of the components' own exception classes. Each component raises its
// own class inside itself and turns it into a code or state at its border.
#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &Message() const { return m_message; }
    /// Class name as the log writes it ("EDataBaseMan" and the like).
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString m_message;
};

/// Declares exception class Name derived from Base, reporting its own name.
#define TERVANE_EXCEPTION(Name, Base)                                           \
    class Name : public Base {                                                  \
    public:                                                                     \
        using Base::Base;                                                       \
        QString ClassName() const override { return QStringLiteral(#Name); }    \
    };

/// A value outside the range its field allows (the INI rules and indexes).
TERVANE_EXCEPTION(ERangeError, Exception)
