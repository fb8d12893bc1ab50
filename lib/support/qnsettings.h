// The program's own INI settings file: the whole file in memory in file
// order (comments and lines it does not understand included), case-free
// look-ups of groups and keys, last match wins, windows-1251 text.
//
// One object serves one job: construct it with a file name (which reads the
// file), check noError(), read or store values, then call save() to learn
// whether the write worked; the destructor writes anything still unsaved.
#ifndef SUPPORT_QNSETTINGS_H
#define SUPPORT_QNSETTINGS_H

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QTextCodec;

// One line of a section: a key line (trimmed key, value text), or a
// verbatim line (empty key, the whole line in val).
struct tinival {
  int state = 0; // 0 read or created empty, 1 changed, 2 added
  QString key;
  QString val;
};

// One section; the unnamed one (empty name) holds the lines before the
// first header.
struct tinisect {
  int state = 0;
  QString name;
  QVector<tinival> vals;
};

class QNSettings : public QObject
{
  Q_OBJECT

public:
  QNSettings(const QString& fileName, bool readOnly = false, QObject* parent = nullptr);
  // An object without a file.
  explicit QNSettings(QObject* parent = nullptr);
  ~QNSettings() override;

  // Result of the last read. After a failed read the object never writes,
  // so an unreadable file is not replaced by an empty one.
  bool noError() const;
  QString getError() const;
  static QString getFileError(QFile::FileError code);

  QString getFileName() const;
  bool isReadOnly() const;
  void setReadOnly(bool readOnly);
  void setIniCodec(QTextCodec* codec);
  // Writes the current content to the old file, then reads the new one.
  bool setFileName(const QString& name);

  // Writes the file now if anything changed. False, with the reason in
  // *error, when the file could not be replaced or the last read failed; the
  // old file is then left as it was.
  bool save(QString* error = nullptr);

  // Key paths: "group/key", or "key" in the current group; an empty group is
  // "global".
  void beginGroup(const QString& group);
  void endGroup();
  QVariant value(const QString& path, const QVariant& def = QVariant());
  void setValue(const QString& path, const QVariant& v);
  bool contains(const QString& path) const;
  // byKey false: the key part is a value text, and every entry holding
  // exactly that text goes.
  bool removeKey(const QString& path, bool byKey = true);

  bool clearGroup(const QString& name, bool remove = false);
  void removeGroups(const QStringList& keep);
  bool moveGroupToTop(const QString& name);

private:
  bool readini();
  bool writeini();
  int findgroup(const QString& name) const;
  int findval(int section, const QString& text, bool byKey) const;
  int allocgroup(const QString& name, bool* existed);
  int allocval(int section, const QString& key, bool* existed);
  void group_key(const QString& path, QString& group, QString& key) const;
  static void getword(QString& value);
  void parse(const QString& text);
  QString render() const;
  void setFailure(QFile::FileError code, const QString& text);

  QString filename;
  int modified = 0;
  QVector<tinisect> sections;
  QTextCodec* codec = nullptr;
  QString curgroup;
  bool noerr = true;
  bool readonly = false;
  QFile::FileError fileerror = QFile::NoError;
  QString errstr;
};

#endif
