// Reading numbers from text, rounding and truncating on the decimal text of
// a double (stdfmt with 8 decimals), and small number conversions.
#ifndef SUPPORT_NUMTEXT_H
#define SUPPORT_NUMTEXT_H

#include <QChar>
#include <QString>

class TFormatSettings;

// Integers through sysfmt's locale, base 10, no group separators.
bool trystrtoint(const QString& s, int& v);
// v is set even when it lies outside min..max.
bool trystrtoint(const QString& s, int& v, int min, int max);
bool trystrtoint(const QString& s, long long& v);
bool isinteger(const QString& s, int& v);
// Blanks and one sign, digits, then only blanks: " - 12 " is an integer.
bool isinteger(const QString& s);
int hextoint(QString s, bool* ok);
long long hextoint64(QString s, bool* ok);

// Either '.' or ',' as the decimal separator; the other one of the pair is
// taken as the record's own before it reads the text.
double strtofloat2(QString s, bool* ok);
bool trystrtofloat2(QString s, double& v);
bool trystrtofloat2(QString s);
double strtofloat2(QString s, bool* ok, TFormatSettings* fs);
bool trystrtofloat2(QString s, double& v, TFormatSettings* fs);
bool isfloat(const QString& s, double& v, TFormatSettings* fs);
bool checknum(const QString& s, int* i, double* d);

// Rounding decided on the 8-decimal text: halves away from zero.
int round2(double x);
long long round264(double x);
// x rounded to a multiple of 10^p (p <= 0); NaN when the digits do not fit
// 64 bits.
double roundto2(double x, int p);
int trunc2(double x);
long long trunc264(double x);
// x cut toward zero to `digits` decimals on the double itself; a scale
// whose integer part is not 0 is used in place of 10^digits.
double cutdouble(double x, int digits, double scale = 0);

int getpercent(int total, int percent);
void getdecadedays(int decade, int year, int month, int& first, int& last);

enum tlatlon { tlatitude = 0, tlongitude = 1 };

double gmstofloat(int deg, int min, int sec, QChar hemisphere);
QChar floattogms(double x, tlatlon kind, int& deg, int& min, int& sec, QChar& hemisphere);
QString inttohex(long long v, int width);

#endif
