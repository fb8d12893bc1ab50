// Command-line arguments as records: "-name=value", "--name=value" and
// plain "name=value" arguments, looked up by name without their prefix.
#ifndef SUPPORT_RUNPARAMS_H
#define SUPPORT_RUNPARAMS_H

#include <QString>
#include <QStringList>
#include <QVector>

struct trunparam {
  bool fromcmd = false; // parsed from the command line (not added later)
  bool isopt = false;   // began with '-' (or was added with a prefix)
  QString prefix;       // "-", "--" or ""
  QString name;         // up to the first '='
  QString value;        // after the first '='; "" without one
};

// The process arguments (QCoreApplication::arguments()) after the program
// name.
void getrunparams(QVector<trunparam>& list);
// The same over a given argument list, whose first element is the program
// name and is skipped.
void getrunparams(QVector<trunparam>& list, const QStringList& arguments);
int findrpm(const QVector<trunparam>& list, const QString& name, int start = 0, bool caseSensitive = true);
int addrpm(QVector<trunparam>& list, const QString& name, const QString& value, const QString& prefix,
           bool replace, bool caseSensitive);
// The value readers take an index from findrpm; -1 (or any index outside
// the list) gives def.
qint64 getintrpm(const QVector<trunparam>& list, int index, qint64 def);
QString getstrrpm(const QVector<trunparam>& list, int index, const QString& def);
bool getboolrpm(const QVector<trunparam>& list, int index, bool def);

// The older form: parallel lists of names and values, no prefix kept.
struct trpms_old {
  QStringList names;
  QStringList values;
};

void getrunparams(QStringList* names, QStringList* values);
void getrunparams(QStringList* names, QStringList* values, const QStringList& arguments);
void getrunparams(trpms_old* params);
int findrpm(trpms_old* params, const QString& name);
int addrpm(trpms_old* params, const QString& name, const QString& value, bool replace);
int getintrpm(const trpms_old& params, int index, int def);
QString getstrrpm(const trpms_old& params, int index, const QString& def);
bool getboolrpm(const trpms_old& params, int index, bool def);

#endif
