/*
 * Writes, finds and removes one desktop-entry file per id in the user's autostart folder. Each
 * operation on an entry first turns the id into a path, which comes back empty for an id that
 * could lead out of the folder. It then reads the file to learn whose it is, since the owner line
 * inside is the sole record of that. Nothing is remembered between calls, so each answer reflects
 * the disk at that moment.
 */
#include "platform/XdgAutostart.h"

#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Marks the entries written here: the desktop ignores keys starting "X-".
const QString kOwnerKey = QStringLiteral("X-Stillcast-Autostart-Id");

// Entries are a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// The id becomes both a file name and a line of the entry, so separators and line breaks must stay
// out: "../x" fails at its leading dot, "a/b" at the slash.
bool isPlainId(const QString &id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : id) {
        // isLetterOrNumber() accepts letters of other scripts too; the bound at 0x80 leaves the
        // ASCII ones.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.')
            && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// The escapes of a string value, which the format undoes before anything else.
QString escapeValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: in double quotes when it holds a reserved character, where
// '"', '`', '$' and '\' take a backslash; '%' is doubled, or it would read as a field code.
QString quoteArgument(const QString &argument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    static const QString kEscapedInQuotes = QStringLiteral("\"`$\\");
    // An empty argument needs its quotes, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || kReserved.contains(c);
    QString out;
    if (quote) {
        out += QLatin1Char('"');
        for (const QChar c : argument) {
            if (kEscapedInQuotes.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = argument;
    }
    // Done whether or not the argument was quoted, because "%" is not in the reserved set: 50%
    // becomes 50%% without quotes.
    return out.replace(QLatin1Char('%'), QLatin1String("%%"));
}

enum class Owner { Nobody, Us, Another };

// Only a path that does not exist counts as Nobody. A file that cannot be examined or read counts
// as Another, so in doubt it is neither replaced nor removed.
Owner ownerOf(const QString &path, const QString &id)
{
    struct stat status;
    // lstat looks at the link itself: stat would follow it, and a dangling link would pass for a
    // free path.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? Owner::Nobody : Owner::Another;
    // A link (a masked entry is a link to /dev/null) is never ours: we write plain files.
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxEntryBytes)
        return Owner::Another;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Owner::Another;
    // The id is part of the mark, so an entry of ours copied to another id's file name does not
    // count as that id's entry.
    const QByteArray mark = (kOwnerKey + QLatin1Char('=') + id).toUtf8();
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed() == mark)
            return Owner::Us;
    }
    return Owner::Another;
}

} // namespace

QString XdgAutostart::folderPath()
{
    // $XDG_CONFIG_HOME, else ~/.config
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath(const QString &entryId)
{
    if (!isPlainId(entryId))
        return {};
    return folderPath() + QLatin1Char('/') + entryId + QStringLiteral(".desktop");
}

QString XdgAutostart::execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << quoteArgument(argument);
    // The two layers go on in the reverse of the order in which a reader takes them off. The
    // argument $5 is first quoted to "\$5", then the string escape doubles the backslash, giving
    // "\\$5" in the file.
    return escapeValue(quoted.join(QLatin1Char(' ')));
}

bool XdgAutostart::writeEntry(
    const QString &entryId, const QString &name, const QStringList &arguments)
{
    const QString path = entryPath(entryId);
    if (path.isEmpty()) {
        SystemLog::write(
            QStringLiteral("[XdgAutostart::writeEntry] “%1” is no entry name").arg(entryId));
        return false;
    }
    // The format lets no "=" into the program's path, and a relative one would be looked up
    // on the PATH of the log-in session.
    const QString program = arguments.value(0);
    if (!program.startsWith(QLatin1Char('/')) || program.contains(QLatin1Char('='))) {
        SystemLog::write(QStringLiteral("[XdgAutostart::writeEntry] cannot start “%1” at "
                                        "log-in: the program must be an absolute path "
                                        "without “=”")
                             .arg(program));
        return false;
    }
    if (ownerOf(path, entryId) == Owner::Another) {
        SystemLog::write(QStringLiteral("[XdgAutostart::writeEntry] %1 belongs to another "
                                        "program: left alone")
                             .arg(path));
        return false;
    }
    if (!QDir().mkpath(folderPath())) {
        SystemLog::write(
            QStringLiteral("[XdgAutostart::writeEntry] cannot make %1").arg(folderPath()));
        return false;
    }
    // One arg() call with all four values fills the places in a single pass; chained calls would
    // take a "%1" in the name or the command for a place to fill.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%3=%4\n")
                             .arg(escapeValue(name), execValue(arguments), kOwnerKey, entryId);
    // The text and the permissions go to a temporary file, and commit() renames it over the entry.
    // If a step fails, the chain stops before the rename, an existing entry stays as it was, and
    // the destructor discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        || !file.commit()) {
        SystemLog::write(QStringLiteral("[XdgAutostart::writeEntry] cannot write %1: %2")
                             .arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool XdgAutostart::removeEntry(const QString &entryId)
{
    const QString path = entryPath(entryId);
    if (path.isEmpty())
        return false;
    switch (ownerOf(path, entryId)) {
    case Owner::Nobody:
        return false;
    case Owner::Another:
        SystemLog::write(QStringLiteral("[XdgAutostart::removeEntry] %1 belongs to another "
                                        "program: left alone")
                             .arg(path));
        return false;
    case Owner::Us:
        break;
    }
    if (!QFile::remove(path)) {
        SystemLog::write(QStringLiteral("[XdgAutostart::removeEntry] cannot remove %1").arg(path));
        return false;
    }
    return true;
}

bool XdgAutostart::hasEntry(const QString &entryId)
{
    const QString path = entryPath(entryId);
    // False also covers a file of another program or one that cannot be read, so it does not mean
    // that writeEntry would find the path free.
    return !path.isEmpty() && ownerOf(path, entryId) == Owner::Us;
}
