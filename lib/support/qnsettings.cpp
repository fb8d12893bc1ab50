/*
 * Keeps an INI file in memory as a list of sections, each a list of lines, and touches the disk
 * only in readini and writeini. A look-up or edit turns its path into a group and a key through
 * group_key, then finds or creates the section and the line by index. Edits raise modified,
 * without which writeini does nothing; readini and a successful save lower it again. A failed read
 * clears noerr, which blocks writing until setFileName reads a file successfully. Output is
 * rebuilt from the sections by render, so lines parsed as verbatim text survive a rewrite.
 */
#include "support/qnsettings.h"

#include "support/sysreason.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

static QTextCodec* defaultCodec()
{
  // codecForName gives null when Qt lacks this codec; readini and writeini then fall back to
  // Latin-1.
  return QTextCodec::codecForName("windows-1251");
}

QNSettings::QNSettings(const QString& fileName, bool readOnly, QObject* parent)
    : QObject(parent), filename(fileName), codec(defaultCodec()), readonly(readOnly)
{
  noerr = readini();
}

// With no file name the sections live in memory only: setValue and value work, but save fails once
// something has changed.
QNSettings::QNSettings(QObject* parent)
    : QObject(parent), codec(defaultCodec())
{
}

QNSettings::~QNSettings()
{
  writeini();
}

bool QNSettings::noError() const
{
  return noerr;
}

QString QNSettings::getError() const
{
  // Speaks for the last read only. A failed write leaves noerr true, so its reason reaches the
  // caller through save's error argument instead.
  if (noerr)
    return QString();
  QString text = getFileError(fileerror);
  if (!errstr.isEmpty())
    text += QLatin1String(": ") + errstr;
  return text;
}

QString QNSettings::getFileError(QFile::FileError code)
{
  // Indexed by the numeric value of QFile::FileError, so the order must follow that enum; a code
  // outside the table gets the fallback text.
  static const char* const names[] = {
      "QFile::NoError",          "QFile::ReadError",   "QFile::WriteError",       "QFile::FatalError",
      "QFile::ResourceError",    "QFile::OpenError",   "QFile::AbortError",       "QFile::TimeOutError",
      "QFile::UnspecifiedError", "QFile::RemoveError", "QFile::RenameError",      "QFile::PositionError",
      "QFile::ResizeError",      "QFile::PermissionsError", "QFile::CopyError",
  };
  const int i = int(code);
  if (i < 0 || i >= int(sizeof names / sizeof names[0]))
    return QStringLiteral("??? (unknown QFile error code)");
  return QString::fromLatin1(names[i]);
}

QString QNSettings::getFileName() const
{
  return filename;
}

bool QNSettings::isReadOnly() const
{
  return readonly || !noerr;
}

void QNSettings::setReadOnly(bool readOnly)
{
  readonly = readOnly;
}

void QNSettings::setIniCodec(QTextCodec* c)
{
  // Text already in memory is not decoded again. The new codec applies to the next write and to
  // the next file read by setFileName.
  codec = c;
}

bool QNSettings::setFileName(const QString& name)
{
  // Must come before the name changes and before readini, which clears the sections.
  writeini();
  filename = name;
  noerr = readini();
  return noerr;
}

bool QNSettings::save(QString* error)
{
  // noerr is tested first because writeini reports success when nothing has changed, which would
  // hide a failed read.
  if (!noerr || !writeini()) {
    if (error) {
      *error = getFileError(fileerror);
      if (!errstr.isEmpty())
        *error += QLatin1String(": ") + errstr;
    }
    return false;
  }
  // writeini leaves the mark set; without this reset the destructor would write the same content
  // again.
  modified = 0;
  return true;
}

void QNSettings::beginGroup(const QString& group)
{
  // Groups do not nest: a second beginGroup replaces the first, and endGroup goes back to
  // "global". A path with a slash ignores the current group.
  curgroup = group.trimmed();
}

void QNSettings::endGroup()
{
  curgroup.clear();
}

QVariant QNSettings::value(const QString& path, const QVariant& def)
{
  QString group, key;
  group_key(path, group, key);
  bool existed;
  // Reading an unknown group adds an empty section, so this method can't be const. The file is
  // unaffected: modified stays as it was and render skips sections without lines.
  const int s = allocgroup(group, &existed);
  const int i = findval(s, key, true);
  if (i < 0)
    return def;
  return QVariant(sections.at(s).vals.at(i).val);
}

// The text a value is stored as. Doubles keep 15 significant digits, the
// form the settings files have always held.
static QString variantText(const QVariant& v)
{
  if (v.userType() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

void QNSettings::setValue(const QString& path, const QVariant& v)
{
  QString group, key;
  group_key(path, group, key);
  const QString text = variantText(v);
  bool existed;
  const int s = allocgroup(group, &existed);
  // This second call overwrites existed, so below it tells whether the key was there, not the
  // group. The references are taken only after both calls, since appending may move the vectors'
  // storage.
  const int i = allocval(s, key, &existed);
  tinisect& sect = sections[s];
  tinival& val = sect.vals[i];
  if (!existed) {
    val.val = text;
    val.state = 2;
    sect.state = 2;
    // writeini only tests modified for zero. Storing a text equal to the present one leaves it
    // alone, so no write follows.
    modified = 2;
  } else if (val.val != text) {
    val.val = text;
    val.state = 1;
    sect.state = 1;
    modified = 1;
  }
}

bool QNSettings::contains(const QString& path) const
{
  QString group, key;
  group_key(path, group, key);
  const int s = findgroup(group);
  return s >= 0 && findval(s, key, true) >= 0;
}

bool QNSettings::removeKey(const QString& path, bool byKey)
{
  QString group, key;
  group_key(path, group, key);
  const int s = findgroup(group);
  if (s < 0)
    return false;
  QVector<tinival>& vals = sections[s].vals;
  if (byKey) {
    const int i = findval(s, key, true);
    if (i < 0)
      return false;
    vals.remove(i);
  } else {
    bool any = false;
    // Runs backwards so that a removal does not shift the entries still to be tested.
    for (int i = vals.size() - 1; i >= 0; --i)
      if (vals.at(i).val == key) {
        vals.remove(i);
        any = true;
      }
    if (!any)
      return false;
  }
  sections[s].state = 1;
  modified = 1;
  return true;
}

bool QNSettings::clearGroup(const QString& name, bool remove)
{
  // The name is taken as given: unlike in group_key, it is not trimmed and an empty one does not
  // mean "global".
  const int s = findgroup(name);
  if (s < 0)
    return false;
  if (remove) {
    sections.remove(s);
    modified = 1;
  } else if (!sections.at(s).vals.isEmpty()) {
    // Comment lines of the group go too. The empty section keeps its place in the order, so values
    // stored later appear where the group was.
    sections[s].vals.clear();
    sections[s].state = 1;
    modified = 1;
  }
  return true;
}

void QNSettings::removeGroups(const QStringList& keep)
{
  for (int s = sections.size() - 1; s >= 0; --s)
    if (!keep.contains(sections.at(s).name, Qt::CaseInsensitive)) {
      sections.remove(s);
      modified = 1;
    }
}

bool QNSettings::moveGroupToTop(const QString& name)
{
  const int s = findgroup(name);
  if (s < 0)
    return false;
  if (s == 0)
    return true;
  sections.move(s, 0);
  modified = 1;
  return true;
}

int QNSettings::findgroup(const QString& name) const
{
  for (int s = sections.size() - 1; s >= 0; --s)
    if (QString::compare(sections.at(s).name, name, Qt::CaseInsensitive) == 0)
      return s;
  return -1;
}

int QNSettings::findval(int section, const QString& text, bool byKey) const
{
  if (section < 0 || section >= sections.size())
    return -1;
  const QVector<tinival>& vals = sections.at(section).vals;
  // Searching from the end makes the last duplicate win: with a=1 followed by a=2, value gives 2
  // and setValue changes the second line.
  for (int i = vals.size() - 1; i >= 0; --i) {
    if (byKey ? QString::compare(vals.at(i).key, text, Qt::CaseInsensitive) == 0 : vals.at(i).val == text)
      return i;
  }
  return -1;
}

int QNSettings::allocgroup(const QString& name, bool* existed)
{
  // The case-free search makes [Main] and [main] one section, which keeps the spelling met first.
  const int s = findgroup(name);
  *existed = s >= 0;
  if (s >= 0)
    return s;
  tinisect sect;
  sect.name = name;
  if (name.isEmpty()) {
    sections.prepend(sect);
    return 0;
  }
  sections.append(sect);
  return sections.size() - 1;
}

int QNSettings::allocval(int section, const QString& key, bool* existed)
{
  // The section index must be valid, as allocgroup returns it: findval tolerates a bad one, the
  // append below does not.
  const int i = findval(section, key, true);
  *existed = i >= 0;
  if (i >= 0)
    return i;
  tinival val;
  val.key = key;
  sections[section].vals.append(val);
  return sections.at(section).vals.size() - 1;
}

void QNSettings::group_key(const QString& path, QString& group, QString& key) const
{
  // Only the first slash separates, so "a/b/c" is key "b/c" in group "a".
  const int slash = path.indexOf(QLatin1Char('/'));
  if (slash >= 0) {
    group = path.left(slash).trimmed();
    key = path.mid(slash + 1).trimmed();
  } else {
    group = curgroup;
    key = path.trimmed();
  }
  if (group.isEmpty())
    group = QStringLiteral("global");
}

void QNSettings::getword(QString& value)
{
  const QChar quote = QLatin1Char('"');
  // Strips one enclosing pair of quotes and halves doubled ones inside: "say ""hi""" becomes say
  // "hi". A blank before the first quote leaves the value untouched.
  if (value.size() >= 2 && value.at(0) == quote && value.at(value.size() - 1) == quote) {
    value = value.mid(1, value.size() - 2);
    value.replace(QStringLiteral("\"\""), QStringLiteral("\""));
  }
}

void QNSettings::setFailure(QFile::FileError code, const QString& text)
{
  fileerror = code;
  errstr = text;
}

void QNSettings::parse(const QString& text)
{
  QStringList lines = text.split(QLatin1Char('\n'));
  // A final line end closes the last line; it does not open another.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();

  // Expects sections to be empty, so that the unnamed section gets index 0, where cur starts and
  // which the blank-line pass below skips.
  sections.append(tinisect());
  int cur = 0;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    tinival v;
    // Only a semicolon in the first column marks a comment; an indented one in a line with an
    // equals sign becomes part of a key.
    if (line.isEmpty() || line.at(0) == QLatin1Char(';')) {
      v.val = line;
    } else if (line.at(0) == QLatin1Char('[')) {
      const int close = line.indexOf(QLatin1Char(']'), 1);
      if (close < 0) {
        v.val = line;
      } else {
        // Text after the ']' is dropped; a repeated name joins the first
        // section of that name.
        bool existed;
        cur = allocgroup(line.mid(1, close - 1).trimmed(), &existed);
        continue;
      }
    } else {
      const int eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) {
        v.val = line;
      } else {
        v.key = line.left(eq).trimmed();
        // The value is cut at the first equals sign and not trimmed: "k = a=b" gives key "k" and
        // value " a=b".
        v.val = line.mid(eq + 1);
        getword(v.val);
      }
    }
    sections[cur].vals.append(v);
  }

  // Blank lines are kept only before the first header.
  for (int s = 1; s < sections.size(); ++s) {
    QVector<tinival>& vals = sections[s].vals;
    for (int i = vals.size() - 1; i >= 0; --i)
      if (vals.at(i).key.isEmpty() && vals.at(i).val.isEmpty())
        vals.remove(i);
  }
}

bool QNSettings::readini()
{
  sections.clear();
  modified = 0;
  // A missing file is no error: the object starts empty and the first write creates the file.
  if (!QFile::exists(filename)) {
    sections.append(tinisect());
    return true;
  }
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) {
    setFailure(file.error(), file.errorString());
    return false;
  }
  const QByteArray data = file.readAll();
  // readAll has no failure result of its own, so the file's error state is what tells a broken
  // read from an empty file.
  if (file.error() != QFile::NoError) {
    setFailure(file.error(), file.errorString());
    return false;
  }
  file.close();
  parse(codec ? codec->toUnicode(data) : QString::fromLatin1(data));
  modified = 0;
  return true;
}

// A line break inside a name, key or value would split it into lines of its
// own on the next read, letting a value from outside (a server's station
// name, say) add groups or keys to the file. It is written as a blank.
static QString oneLine(QString s)
{
  for (QChar& c : s)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
      c = QLatin1Char(' ');
  return s;
}

QString QNSettings::render() const
{
  QString out;
  for (int s = 0; s < sections.size(); ++s) {
    const tinisect& sect = sections.at(s);
    if (sect.vals.isEmpty())
      continue;
    const bool named = !sect.name.isEmpty();
    if (named)
      out += QLatin1Char('[') + oneLine(sect.name) + QLatin1String("]\n");
    for (const tinival& v : sect.vals) {
      if (!v.key.isEmpty())
        out += oneLine(v.key) + QLatin1Char('=');
      out += oneLine(v.val) + QLatin1Char('\n');
    }
    if (named && s != sections.size() - 1)
      out += QLatin1Char('\n');
  }
  return out;
}

// The new content goes to a temporary file beside the old one, which is then
// renamed over it: the old file stays whole until the new one is complete.
bool QNSettings::writeini()
{
  // A read-only object counts as success here, even with changes pending.
  if (readonly || modified == 0)
    return true;
  if (!noerr)
    return false;
  if (filename.isEmpty()) {
    setFailure(QFile::OpenError, QStringLiteral("No file name"));
    return false;
  }
  QFileInfo info(filename);
  QString target = filename;
  // A link stays a link: the file it points to is replaced.
  if (info.isSymLink()) {
    // canonicalFilePath is empty for a link whose target does not exist, hence the other call for
    // that case.
    target = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    info = QFileInfo(target);
  }
  const bool existed = info.exists();
  // rename needs write permission on the directory, not on the file it replaces, so a
  // write-protected file has to be refused here.
  if (existed && (info.isDir() || !info.isWritable())) {
    setFailure(QFile::OpenError, systemReason(info.isDir() ? EISDIR : EACCES));
    return false;
  }

  // The temporary file sits in the target's directory because rename can't cross file systems.
  QTemporaryFile tmp(info.absolutePath() + QLatin1Char('/') + info.fileName() + QLatin1String(".XXXXXX"));
  if (!tmp.open()) {
    setFailure(tmp.error() == QFile::NoError ? QFile::OpenError : tmp.error(), tmp.errorString());
    return false;
  }
  const QString text = render();
  const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toLatin1();
  // flush hands Qt's buffer to the system and fsync forces it to disk. Both precede the rename, so
  // that a crash can't leave the final name on incomplete data.
  if (tmp.write(bytes) != bytes.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0) {
    setFailure(QFile::WriteError, tmp.errorString());
    return false;
  }
  // An existing file keeps its permissions; a new one is for its owner only,
  // since it may hold database and server passwords.
  const QFile::Permissions perms = existed ? QFile::permissions(target) : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  if (!tmp.setPermissions(perms)) {
    setFailure(QFile::PermissionsError, tmp.errorString());
    return false;
  }
  tmp.close();
  if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
    setFailure(QFile::RenameError, systemReason(errno));
    return false;
  }
  // Earlier returns leave auto-removal on, so tmp's destructor deletes the unfinished file. After
  // the rename its old name is no longer ours to delete.
  tmp.setAutoRemove(false);
  return true;
}
