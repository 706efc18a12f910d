#pragma once

#include <QString>
#include <QStringList>

// Launch at log-in as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop, which
// the desktop starts when the user logs in. An entry written here carries a key naming its id,
// and only such an entry is ever replaced or removed: another program's file of the same name
// is left alone. Each call works on the one file; thread-safe.
namespace XdgAutostart {

// $XDG_CONFIG_HOME/autostart (~/.config/autostart without it).
QString folderPath();
// The entry's path; empty for an id that is not a plain file name ([A-Za-z0-9._-], not
// starting with ".").
QString entryPath(const QString &entryId);

// The Exec value that runs exactly these arguments, the program first: quoted and escaped as
// the desktop-entry format requires, ready to be written after "Exec=".
QString execValue(const QStringList &arguments);

// Writes the entry atomically, replacing an entry of ours. Refused (false, logged) for a bad
// id, a program that is not an absolute path or holds "=", and a file of another program.
bool writeEntry(const QString &entryId, const QString &name, const QStringList &arguments);
// Removes our entry; false when there is none or the file is another program's (logged).
bool removeEntry(const QString &entryId);
// Whether an entry of ours is there.
bool hasEntry(const QString &entryId);

} // namespace XdgAutostart
