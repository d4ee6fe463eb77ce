/*
 * Pins down the stored form of a service password: hashing one text twice gives two different
 * strings that both verify, while a form that is cut short, altered or out of range must fail the
 * check.
 */
#include "ServicePassword.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(ServicePassword, HashesAreSaltedAndChecked)
{
    const QString a = ServicePassword::Hash("q7wm2kd93x");
    const QString b = ServicePassword::Hash("q7wm2kd93x");
    EXPECT_NE(a, b);
    // Prefix, iteration count, salt and hash have to fit this width together.
    EXPECT_LE(a.size(), ServicePassword::StoredWidth);
    EXPECT_TRUE(ServicePassword::IsHashed(a));
    EXPECT_FALSE(a.contains("q7wm2kd93x"));
    EXPECT_TRUE(ServicePassword::Check("q7wm2kd93x", a));
    EXPECT_TRUE(ServicePassword::Check("q7wm2kd93x", b));
    EXPECT_FALSE(ServicePassword::Check("q7wm2kd93X", a));
    EXPECT_FALSE(ServicePassword::Check("", a));
    // An empty password matches its own hash, yet the check above shows it does not match another
    // one.
    EXPECT_TRUE(ServicePassword::Check("", ServicePassword::Hash("")));
}

TEST(ServicePassword, MalformedStoredFormsNeverMatch)
{
    const QString good = ServicePassword::Hash("pw");
    const QStringList parts = good.split('$'); // "", "pbkdf2-sha256", iterations, salt, hash
    // Stops here on any other shape, as parts[3] and parts[4] are indexed below.
    ASSERT_EQ(parts.size(), 5);
    const QString forms[] = {
        "pw",                                                           // a plain old password
        "",
        "$pbkdf2-sha256$",
        "$pbkdf2-sha256$100000$" + parts[3],                            // no hash
        "$pbkdf2-sha256$0$" + parts[3] + "$" + parts[4],                // no work
        "$pbkdf2-sha256$999999999$" + parts[3] + "$" + parts[4],        // absurd work factor
        "$pbkdf2-sha256$100000$" + parts[3] + "$" + parts[4].left(20),  // short hash
        "$pbkdf2-sha256$100000$!!$" + parts[4],                         // not base64
        "$pbkdf2-sha256$100000$" + parts[3] + "$" + parts[4] + "$x",
    };
    for (const QString &f : forms)
        EXPECT_FALSE(ServicePassword::Check("pw", f)) << f.toStdString();
}
