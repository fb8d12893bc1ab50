/*
 * Parses command-line arguments into names and values and reads them back in two forms, a vector
 * of records and a pair of parallel lists. A lookup gives an index, and the value readers turn it
 * into a number, text or flag; a failed lookup's -1 passes straight through to the caller's
 * default. Both forms share the splitting, index check and default rules, so a change in those
 * helpers affects both. They treat prefixes differently: records strip and keep one or two dashes,
 * the lists drop a single slash or dash.
 */
#include "support/runparams.h"

#include <QCoreApplication>

// Splits at the first '=': later ones belong to the value.
static void splitNameValue(const QString& text, QString& name, QString& value)
{
  // "a=b=c" gives name "a" and value "b=c". "a" and "a=" both give an empty value, so the two
  // cannot be told apart later.
  const int eq = text.indexOf(QLatin1Char('='));
  if (eq < 0) {
    name = text;
    value.clear();
  } else {
    name = text.left(eq);
    value = text.mid(eq + 1);
  }
}

static QStringList processArguments()
{
  // The argument list belongs to the application object; before that exists the result is empty
  // and the parsers produce no entries.
  if (!QCoreApplication::instance())
    return QStringList();
  return QCoreApplication::arguments();
}

void getrunparams(QVector<trunparam>& list, const QStringList& arguments)
{
  list.clear();
  const QChar dash = QLatin1Char('-');
  for (int i = 1; i < arguments.size(); ++i) {
    QString a = arguments.at(i);
    trunparam p;
    p.fromcmd = true;
    if (a.startsWith(dash)) {
      p.isopt = true;
      // "--x=1" gives prefix "--" and name "x". A third dash stays in the name, and a lone "-"
      // gives an option with an empty name.
      const int n = (a.size() >= 2 && a.at(1) == dash) ? 2 : 1;
      p.prefix = a.left(n);
      a.remove(0, n);
    }
    splitNameValue(a, p.name, p.value);
    list.append(p);
  }
}

void getrunparams(QVector<trunparam>& list)
{
  getrunparams(list, processArguments());
}

int findrpm(const QVector<trunparam>& list, const QString& name, int start, bool caseSensitive)
{
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The first match wins. To reach a repeated argument, search again with start set to the last
  // index plus 1.
  for (int i = qMax(start, 0); i < list.size(); ++i)
    if (QString::compare(list.at(i).name, name, cs) == 0)
      return i;
  return -1;
}

int addrpm(QVector<trunparam>& list, const QString& name, const QString& value, const QString& prefix,
           bool replace, bool caseSensitive)
{
  // Only the first entry of that name is considered. Without replace an existing entry stays as it
  // is and its index is returned, so the result alone does not tell whether value was stored.
  const int i = findrpm(list, name, 0, caseSensitive);
  if (i < 0) {
    trunparam p;
    p.fromcmd = false;
    p.isopt = !prefix.isEmpty();
    p.prefix = prefix;
    p.name = name;
    p.value = value;
    list.append(p);
    return list.size() - 1;
  }
  if (replace) {
    // The name keeps its stored spelling, which can differ in case from the one asked for; the
    // entry no longer counts as coming from the command line.
    trunparam& p = list[i];
    p.fromcmd = false;
    p.value = value;
    p.prefix = prefix;
    p.isopt = !prefix.isEmpty();
  }
  return i;
}

// An index outside the list is "not found", in both forms.
static bool valueAt(const QVector<trunparam>& list, int index, QString& out)
{
  if (index < 0 || index >= list.size())
    return false;
  out = list.at(index).value;
  return true;
}

static bool valueAt(const QStringList& values, int index, QString& out)
{
  if (index < 0 || index >= values.size())
    return false;
  out = values.at(index);
  return true;
}

static QString strValue(bool found, const QString& v, const QString& def)
{
  // An empty value counts as missing when def has text: with def "x", both "-name" and "-name="
  // give "x".
  if (!found || (v.isEmpty() && !def.isEmpty()))
    return def;
  return v;
}

// A bare option is true; only "0" (blanks aside) is false.
static bool boolValue(bool found, const QString& v, bool def)
{
  if (!found)
    return def;
  // So "", "no" and "00" are all true, while " 0 " is false.
  return v.trimmed() != QLatin1String("0");
}

qint64 getintrpm(const QVector<trunparam>& list, int index, qint64 def)
{
  QString v;
  if (!valueAt(list, index, v))
    return def;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok, 10);
  // Text that is not a whole decimal number, such as "" or "12a", or one too large for 64 bits,
  // gives def.
  return ok ? n : def;
}

QString getstrrpm(const QVector<trunparam>& list, int index, const QString& def)
{
  QString v;
  const bool found = valueAt(list, index, v);
  return strValue(found, v, def);
}

bool getboolrpm(const QVector<trunparam>& list, int index, bool def)
{
  QString v;
  const bool found = valueAt(list, index, v);
  return boolValue(found, v, def);
}

void getrunparams(QStringList* names, QStringList* values, const QStringList& arguments)
{
  if (!names || !values)
    return;
  // Both lists are cleared and then grow in step, so an index found in names is also the index of
  // its value.
  names->clear();
  values->clear();
  for (int i = 1; i < arguments.size(); ++i) {
    QString a = arguments.at(i);
    // Exactly one character: "--x" keeps a name of "-x".
    if (a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-')))
      a.remove(0, 1);
    QString name, value;
    splitNameValue(a, name, value);
    names->append(name);
    values->append(value);
  }
}

void getrunparams(QStringList* names, QStringList* values)
{
  if (!names || !values)
    return;
  getrunparams(names, values, processArguments());
}

void getrunparams(trpms_old* params)
{
  if (params)
    getrunparams(&params->names, &params->values);
}

int findrpm(trpms_old* params, const QString& name)
{
  if (!params)
    return -1;
  // This form has no case option: the name must match exactly.
  return params->names.indexOf(name);
}

int addrpm(trpms_old* params, const QString& name, const QString& value, bool replace)
{
  if (!params)
    return -1;
  const int i = findrpm(params, name);
  if (i < 0) {
    // Name and value get the same index only if the lists are equally long before this.
    params->names.append(name);
    params->values.append(value);
    return params->names.size() - 1;
  }
  // The lists are public and may differ in length; with no value at i nothing is stored, yet i is
  // still returned.
  if (replace && i < params->values.size())
    params->values[i] = value;
  return i;
}

int getintrpm(const trpms_old& params, int index, int def)
{
  QString v;
  if (!valueAt(params.values, index, v))
    return def;
  bool ok = false;
  // The range here is int: "3000000000" gives def, while the record form returns the number.
  const int n = v.toInt(&ok, 10);
  return ok ? n : def;
}

QString getstrrpm(const trpms_old& params, int index, const QString& def)
{
  QString v;
  const bool found = valueAt(params.values, index, v);
  return strValue(found, v, def);
}

bool getboolrpm(const trpms_old& params, int index, bool def)
{
  QString v;
  const bool found = valueAt(params.values, index, v);
  return boolValue(found, v, def);
}
