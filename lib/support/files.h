// Files, folders, free space, the environment and library symbols.
#ifndef SUPPORT_FILES_H
#define SUPPORT_FILES_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>

// Folder-listing flags: every entry (hidden and system included, "." and
// ".." left out), files only, and by name with directories first, case
// ignored, locale-aware. Each including file has its own copy.
constexpr int faAnyFile = 0x1307;
constexpr int faAnyCFile = 0x1302;
constexpr int defsort = 0x54;

// Appends '/' to a non-empty path that does not end in a slash or backslash.
void complpath(QString& path);
// A new open file object (read and write: read-write), owned by the caller;
// null when neither flag is set or the open fails.
QFile* opnFile(const QString& name, bool read, bool write);
bool remFile(const QString& name);
// Free bytes for unprivileged users on the file system that holds path,
// or -1 when it cannot be measured.
long long getpathfreespace(const QString& path);
bool am_I_64bit();

bool rewrite(QFile& file, bool text);
QString oshomedir();
QString getFileError(QFile::FileError code);
QString getFileError(const QFile& file);
QString getFileEDesc(const QFile& file);
QString extractfilename(const QString& path, QString* folder);
// One line of at most 65536 bytes without its line feed; true when the file
// is at its end after it. error is set only by a failed read.
bool readLine2(QFile& file, QByteArray& line, bool& error);
// Removes everything below folder, but not folder itself.
bool emptydir(QString folder);
void listdirentries(QString folder, QStringList* out, bool fullPaths, const QString& masks,
                    QFlags<QDir::Filter> filter);
// Probes whether name can be read and written, leaving an existing file as
// it was and a created one removed (or empty with keepCreated).
bool try_file_rw(const QString& name, bool testRead, bool testWrite, bool keepCreated, bool& canRead,
                 bool& canWrite, QString& errorText);

// The value of an environment variable, its name matched without regard to
// case; ok tells only whether the environment could be read.
QString getenvvar(const QString& name, bool* ok);
// Looks up a function in a loaded library, collecting messages in errors.
bool gpa(QLibrary& library, const QString& name, void** function, QStringList& errors, bool optional);

#endif
