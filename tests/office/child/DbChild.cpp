// Helper process of the database tests: db_child <folder> open | store
//   open   opens (creating) the database, prints "stamp <n>" and ends normally;
//   store  stores a confirmed bill order and a paid pay order, prints
//          "stored <bill id> <pay id>" and waits to be killed.
#include "DataBaseMan.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString command = QString::fromLatin1(argv[2]);
    try {
        TDataBaseMan db(folder);
        if (command == QLatin1String("open")) {
            std::printf("stamp %llu\n", static_cast<unsigned long long>(db.DatabaseStamp()));
            return 0;
        }
        if (command == QLatin1String("store")) {
            const TLocalBillOrder bill = db.CreateBillOrder(31, 250000);
            db.ConfirmBillOrder(bill.ID, 4242);
            const TLocalPayOrder pay = db.CreatePayOrder(31, 120000);
            db.AllowPayOrder(pay.ID, 4343);
            db.MarkPayOrderPaid(pay.ID, 120000);
            std::printf("stored %d %d\n", bill.ID, pay.ID);
            std::fflush(stdout);
            QThread::sleep(60);
            return 3;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
