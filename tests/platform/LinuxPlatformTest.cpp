#include "DesktopEntry.h"
#include "FileRegistryStore.h"
#include "LinuxPlatform.h"
#include "PosixNamedEvent.h"
#include "SleeperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

using namespace platform;

namespace {
// Creates the missing parent folders first. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// One interface folder as sysfs shows it; Physical adds the "device" link.
void AddInterface(const QString &root, const QString &name, int ifindex, const QByteArray &address, bool physical)
{
    const QString base = root + u'/' + name + u'/';
    WriteFile(base + "ifindex", QByteArray::number(ifindex) + "\n");
    WriteFile(base + "address", address + "\n");
    // The link leads to the root folder because its target has no meaning here: being there is
    // what marks the interface as physical.
    if (physical)
        QFile::link(root, base + "device");
}
} // namespace

TEST(LinuxPlatform, MacAddressesOfPhysicalInterfacesByIfindex)
{
    QTemporaryDir dir;
    const QString net = dir.filePath("class/net");
    // Indexes follow neither name nor creation order, and sorting them as text would put 10 and 12
    // before 3. lo and br0 drop out for want of a device link, odd0 for its address.
    AddInterface(net, "lo", 1, "00:00:00:00:00:00", false);
    AddInterface(net, "wlan0", 12, "a4:5e:60:0b:1c:ff", true);
    AddInterface(net, "eth1", 3, "00:1a:2b:3c:4d:5e", true);
    AddInterface(net, "br0", 2, "02:42:ac:11:00:02", false);
    AddInterface(net, "eth0", 10, "52:54:00:12:34:56", true);
    AddInterface(net, "odd0", 4, "not-a-mac", true);

    EXPECT_EQ(ReadMacAddresses(net),
              QStringList({"00-1A-2B-3C-4D-5E", "52-54-00-12-34-56", "A4-5E-60-0B-1C-FF"}));

    LinuxPlatformPaths paths;
    paths.sysfsRoot = dir.path();
    EXPECT_EQ(LinuxPlatform(paths).MacAddresses().value(0), "00-1A-2B-3C-4D-5E");
    // A missing folder gives an empty list and not an error.
    EXPECT_TRUE(ReadMacAddresses(dir.filePath("absent")).isEmpty());
}

TEST(LinuxPlatform, VolumeSerialFromUuid)
{
    // The serial is the first eight hex digits with dashes skipped, so "ABCD-1234" gives
    // 0xABCD1234. Fewer than eight digits, or a character that is not hex, gives 0.
    const struct {
        const char *uuid;
        quint32 serial;
    } cases[] = {
        {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", 0x1B4E28BAu},
        {"ABCD-1234", 0xABCD1234u},
        {"ffffffff-0000-0000-0000-000000000000", 0xFFFFFFFFu},
        {"1234", 0},
        {"zzzzzzzz-1111", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VolumeSerialFromUuid(c.uuid), c.serial) << c.uuid;
    LinuxPlatformPaths paths;
    paths.devRoot = QStringLiteral("/nonexistent");
    EXPECT_EQ(LinuxPlatform(paths).VolumeSerial("C"), 0u);
    EXPECT_EQ(LinuxPlatform().VolumeSerial("Q"), 0u);
}

TEST(LinuxPlatform, RegistryRoundTripInOwnerOnlyFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("registry");
    {
        // Lives in a scope of its own, so that the second store has to read everything from disk.
        FileRegistryStore store(folder);
        ASSERT_TRUE(store.WriteValue("Software\\LumivexSession", "id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        // The same key as above, written with the other slash. The line break and the quotes must
        // survive being stored in a file.
        ASSERT_TRUE(store.WriteValue("Software/LumivexSession", "Other", "line1\nline2 \"quoted\""));
        // Used as a plain path, this key would climb out of the folder.
        ASSERT_TRUE(store.WriteValue("../../escape", "x", "1"));
    }
    FileRegistryStore store(folder);
    QString value;
    ASSERT_TRUE(store.ReadValue("SOFTWARE/lumivexsession", "ID", value));
    EXPECT_EQ(value, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    ASSERT_TRUE(store.ReadValue("Software/LumivexSession", "other", value));
    EXPECT_EQ(value, "line1\nline2 \"quoted\"");
    EXPECT_FALSE(store.ReadValue("Software/LumivexSession", "absent", value));
    EXPECT_FALSE(store.ReadValue("Software/Absent", "id", value));

    // Every key stays a file inside the folder, readable by the owner alone.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    // Three writes but two keys, as both spellings of the first share one file.
    EXPECT_EQ(files.size(), 2);
    for (const QFileInfo &f : files) {
        EXPECT_EQ(f.absolutePath(), QDir(folder).absolutePath());
        struct stat st {};
        ASSERT_EQ(::stat(f.absoluteFilePath().toLocal8Bit().constData(), &st), 0);
        // The mask leaves the permission bits alone, without the file type that st_mode also
        // holds.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.fileName().toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList({"escape*"}).isEmpty());
    struct stat folderStat {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &folderStat), 0);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);

    // Deleting takes one value, again in any letter case, and leaves its neighbour in the same
    // key.
    EXPECT_TRUE(store.DeleteValue("Software/LumivexSession", "Id"));
    EXPECT_FALSE(store.ReadValue("Software/LumivexSession", "id", value));
    EXPECT_TRUE(store.ReadValue("Software/LumivexSession", "other", value));
}

TEST(LinuxPlatform, RegistryFolderFromEnvironment)
{
    QTemporaryDir dir;
    qputenv("TERVANE_REGISTRY_DIR", dir.path().toLocal8Bit());
    LinuxPlatform p;
    EXPECT_EQ(p.RegistryDir(), dir.path());
    EXPECT_TRUE(p.Registry().WriteValue("Software/LumivexSession", "id", "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // Removed before the next platform is built, which then falls back to the folder beside the
    // program.
    qunsetenv("TERVANE_REGISTRY_DIR");
    EXPECT_EQ(LinuxPlatform().RegistryDir(), AppDir() + "registry/");
}

TEST(LinuxPlatform, RefusedPowerRequestRaisesSystemText)
{
    // A stand-in for systemctl that refuses and notes what it was asked.
    QTemporaryDir dir;
    const QString script = dir.filePath("systemctl");
    // Appends its arguments to a file next to itself, which is read back below. The line on stderr
    // has to come back as the exception's text, without its line break.
    WriteFile(script, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/asked\"\n"
                      "echo 'Failed to reboot system via logind: Access denied' >&2\nexit 1\n");
    // A newly written file is not executable, and starting it would fail for that reason instead.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    LinuxPlatformPaths paths;
    paths.powerCommand = script;
    LinuxPlatform p(paths);
    try {
        p.Reboot();
        FAIL() << "a refused reboot returned";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Text, "Failed to reboot system via logind: Access denied");
    }
    EXPECT_THROW(p.PowerOff(), EPlatformError);
    QFile asked(dir.filePath("asked"));
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), "reboot --check-inhibitors=no --no-wall\npoweroff --check-inhibitors=no --no-wall\n");

    // A command that can't be started raises the same exception as one that refuses.
    paths.powerCommand = dir.filePath("missing");
    EXPECT_THROW(LinuxPlatform(paths).Reboot(), EPlatformError);
}

TEST(LinuxPlatform, NamedEventIsASemaphoreAWatchdogCanWaitOn)
{
    // A random part keeps parallel runs, or a semaphore left by a killed run, from sharing this
    // name.
    const QString name = "evntTest" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QByteArray semName = PosixNamedEvent::SemaphoreName(name).toLocal8Bit();
    {
        auto event = LinuxPlatform().CreateNamedEvent(name, true, true);
        auto *posix = dynamic_cast<PosixNamedEvent *>(event.get());
        ASSERT_NE(posix, nullptr);
        // The event was created signalled, so the count starts at 1.
        EXPECT_EQ(posix->Value(), 1);
        event->Set();
        EXPECT_EQ(posix->Value(), 1); // never counts beyond one
        event->Reset();
        EXPECT_EQ(posix->Value(), 0);

        // The watchdog's side: open by name, wait with a limit.
        sem_t *watch = sem_open(semName.constData(), 0);
        ASSERT_NE(watch, SEM_FAILED);
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        // sem_timedwait takes a point in time, not a duration, and rejects nanoseconds of a full
        // second or more. From 980000000 the sum is 1030000000, which becomes one more second and
        // 30000000.
        until.tv_nsec += 50 * 1000 * 1000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        EXPECT_NE(sem_timedwait(watch, &until), 0); // not signalled
        event->Set();
        // The old deadline has passed, so a new one is taken; whole seconds need no carry.
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 2;
        EXPECT_EQ(sem_timedwait(watch, &until), 0);
        EXPECT_EQ(posix->Value(), 0); // the wait took the signal
        sem_close(watch);
    }
    // A named semaphore outlives its last user until it is unlinked, so the name is removed once
    // the event is gone.
    sem_unlink(semName.constData());
}

TEST(LinuxPlatform, ProcessesStartEndAndWait)
{
    SleeperFactory sleepers;
    QTemporaryDir work;
    // A private copy can be recognised by its path and deleted while it runs.
    const QString exe = sleepers.MakeCopy("tervane_probe");
    ASSERT_FALSE(exe.isEmpty());
    LinuxPlatform p;

    const qint64 pid = p.StartDetached(exe, {"60"}, work.path(), {"TERVANE_PROBE=yes", "HOME=/probe"});
    ASSERT_GT(pid, 0);
    bool listed = false;
    for (const auto &proc : p.Processes())
        listed = listed || (proc.pid == pid && proc.executable == exe);
    EXPECT_TRUE(listed);
    // The kernel shows the folder with symbolic links resolved, so the expected path has to be
    // resolved too.
    EXPECT_EQ(QFileInfo(QString("/proc/%1/cwd").arg(pid)).symLinkTarget(), QDir(work.path()).canonicalPath());
    QFile environ(QString("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    // Entries in environ are separated by zero bytes.
    const QList<QByteArray> vars = environ.readAll().split('\0');
    EXPECT_TRUE(vars.contains("TERVANE_PROBE=yes"));
    EXPECT_TRUE(vars.contains("HOME=/probe"));
    // The HOME passed in replaces the inherited one; both must not be present.
    EXPECT_FALSE(vars.contains("HOME=" + qgetenv("HOME")));

    // A file replaced while it runs still names the process by its path.
    QFile::remove(exe);
    // For a deleted file the link in /proc ends in " (deleted)", which must not show up in the
    // result.
    EXPECT_EQ(p.ProcessExecutable(pid), exe);

    // The process sleeps for 60 seconds, so 100 ms run out and the answer is false.
    EXPECT_FALSE(p.WaitForProcessEnd(pid, 100));
    ASSERT_TRUE(p.TerminateProcess(pid));
    EXPECT_TRUE(p.WaitForProcessEnd(pid, 3000));
    EXPECT_EQ(p.CurrentPid(), QCoreApplication::applicationPid());
    EXPECT_EQ(p.CurrentExecutable(), QCoreApplication::applicationFilePath());
}

TEST(LinuxPlatform, SpecialFolders)
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    LinuxPlatform p;
    EXPECT_EQ(p.SpecialFolderPath(SpecialFolder::LocalAppData), dir.path());
    EXPECT_EQ(p.SpecialFolderPath(SpecialFolder::ProgramFiles), "/usr/local");
    EXPECT_FALSE(p.SpecialFolderPath(SpecialFolder::Desktop).isEmpty());
}

TEST(LinuxPlatform, BoardAndDiskDataFromAFakeSystemTree)
{
    QTemporaryDir dir;
    const QString dmi = dir.filePath("class/dmi/id/");
    WriteFile(dmi + "bios_version", "F.42\n");
    WriteFile(dmi + "product_serial", "5CG1234XYZ\n");
    WriteFile(dmi + "product_uuid", "4c4c4544-0042-3510-8057-b4c04f593432\n");
    // board_serial unreadable: stays empty

    const QString block = dir.filePath("block/");
    WriteFile(block + "nvme0n1/device/serial", "  S4EWNX0R123456     \n");
    // The length 4 is given because the bytes contain zeros, at which a plain literal would end.
    // The last one, 0x0C, counts the 12 characters of serial that follow.
    QByteArray page("\x00\x80\x00\x0C", 4);
    page += "  WD-WCC4N12";
    WriteFile(block + "sda/device/vpd_pg80", page);
    WriteFile(block + "loop0/size", "0\n"); // no device: not a disk

    LinuxPlatformPaths paths;
    paths.sysfsRoot = dir.path();
    paths.devRoot = dir.filePath("dev");
    WriteFile(dir.filePath("dev/sda"), QByteArray(4096, '\0')); // not a SCSI device: no answer
    LinuxPlatform p(paths);

    const DmiInfo info = p.Dmi();
    EXPECT_EQ(info.biosCaption, "F.42");
    EXPECT_EQ(info.biosSerial, "5CG1234XYZ");
    EXPECT_EQ(info.productUuid, "4C4C4544-0042-3510-8057-B4C04F593432");
    EXPECT_EQ(info.boardSerial, "");
    // Leading and trailing blanks belong to the serial and are kept; only the line break is cut
    // off.
    EXPECT_EQ(p.MediaSerials(), QStringList({"  S4EWNX0R123456     ", "  WD-WCC4N12"}));
    EXPECT_TRUE(p.IdentifyDrives().isEmpty());
}

TEST(LinuxPlatform, TimeZoneBiasIsTheStandardOne)
{
    // Minutes to add to local standard time to reach UTC: three hours ahead is -180, five hours
    // behind is 300. New York must give 300 in summer too, when its clocks differ by only 240.
    const struct {
        const char *zone;
        int bias;
    } cases[] = {{"Europe/Moscow", -180}, {"America/New_York", 300}, {"UTC", 0}};
    for (const auto &c : cases) {
        qputenv("TZ", c.zone);
        // Makes the C library read TZ again after the change.
        tzset();
        EXPECT_EQ(LinuxPlatform().TimeZoneBias(), c.bias) << c.zone;
    }
}

TEST(LinuxPlatform, FileNameForms)
{
    // ".exe" is dropped in any letter case and ".bat" becomes ".sh". A bare "exe" has no dot and
    // stays as it is.
    const struct {
        const char *windows;
        const char *native;
    } names[] = {{"updater.exe", "updater"}, {"Game.EXE", "Game"}, {"selfupdate.bat", "selfupdate.sh"},
                 {"menu.ini", "menu.ini"}, {"exe", "exe"}};
    for (const auto &n : names)
        EXPECT_EQ(NativeFileName(n.windows), n.native) << n.windows;
    EXPECT_EQ(ExecutableSibling("/opt/tervane/tervane", ".ini"), "/opt/tervane/tervane.ini");
    EXPECT_EQ(ExecutableSibling("/opt/tervane/tervane.bin", ".elf"), "/opt/tervane/tervane.elf");
    // Ports count from 1 and devices from 0, so port 1 is ttyS0.
    EXPECT_EQ(SerialPortName(1, {}), "/dev/ttyS0");
    EXPECT_EQ(SerialPortName(3, {{"com3", "/dev/pts/7"}}), "/dev/pts/7");
    // An empty entry in the map counts as none, and the usual name is used.
    EXPECT_EQ(SerialPortName(2, {{"COM2", ""}}), "/dev/ttyS1");
    // Numbers below 1 give no name, even when the map has an entry for them.
    EXPECT_EQ(SerialPortName(0, {{"COM0", "/dev/pts/1"}}), "");
    EXPECT_EQ(SerialPortName(-1, {}), "");
}

TEST(DesktopEntry, StartsTheTargetInItsFolderWithTheReservedCharactersEscaped)
{
    EXPECT_EQ(DesktopExecArgument("/opt/my game/Game"), "\"/opt/my game/Game\"");
    EXPECT_EQ(DesktopExecArgument("/opt/a\"b$c`d\\e%f"), "\"/opt/a\\\"b\\$c\\`d\\\\e%%f\"");

    QTemporaryDir dir;
    const QString file = dir.filePath("Lumivex Game.desktop");
    ASSERT_TRUE(WriteDesktopEntry(file, "/opt/$HOME/Game", "/opt/$HOME", "Lumivex Game"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Lumivex Game\nComment=Lumivex Game\n"
                           "Exec=\"/opt/\\\\$HOME/Game\"\nPath=/opt/$HOME\nTerminal=false\n");
    EXPECT_TRUE(QFileInfo(file).isExecutable());
    EXPECT_FALSE(WriteDesktopEntry(dir.filePath("no/such/folder/x.desktop"), "/x", "/", "x"));
}
