#pragma once
// The C library's white-space test in its default locale, whatever locale the
// process runs in: drive texts are trimmed the same way everywhere.

/// Space, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool crt_isspace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
