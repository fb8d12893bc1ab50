// Number and date format records over a locale, and the two process-wide
// records: sysfmt (the system locale) and stdfmt (the same texts in every
// locale: '.' as decimal separator, "dd.MM.yyyy" and "HH:mm:ss").
#ifndef SUPPORT_FORMATSETTINGS_H
#define SUPPORT_FORMATSETTINGS_H

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>

// 1e0 .. 1e14: scales fractions in both directions; 14 decimals at most.
extern const double tens_double[15];

class TFormatSettings
{
public:
  // A record of the default locale (the system locale unless
  // QLocale::setDefault chose another), which writes numbers without group
  // separators and rejects text that has them.
  TFormatSettings();
  ~TFormatSettings();
  TFormatSettings(const TFormatSettings&) = delete;
  // Copies everything but the locale: each record keeps its own.
  TFormatSettings& operator=(const TFormatSettings& other);

  void getlocalefmt(QLocale* loc);
  void copyfmtfrom(const TFormatSettings& other);

  // x with at most `decimals` decimals (0..14), no trailing fraction zeros,
  // no group separators.
  QString toString(double x, short decimals) const;
  // The decimal text s (no exponent, no group separators); ok may be null.
  double toDouble(const QString& s, bool* ok) const;
  // dt in ShortDateFormat + " " + ShortTimeFormat.
  QString toString(const QDateTime& dt) const;

  QChar TimeSeparator() const;
  QChar DateSeparator() const;
  void setTimeSeparator(const QChar& c);
  void setDateSeparator(const QChar& c);

  QLocale* locale;
  QChar ThousandSeparator;
  QChar DecimalSeparator;
  QString ShortDateFormat;
  QString LongDateFormat;
  QString TimeAMString;
  QString TimePMString;
  QString ShortTimeFormat;
  QString LongTimeFormat;
  QString ShortMonthNames[12];
  QString LongMonthNames[12];
  QString ShortDayNames[7]; // Monday first
  QString LongDayNames[7];
};

class TFormatSettingsStd : public TFormatSettings
{
public:
  TFormatSettingsStd(const QString& dateFormat, const QString& timeFormat, QChar decimal);
  using TFormatSettings::operator=;
};

// s with '0' characters in front up to `width` characters.
QString extends_int(const QString& s, int width);
// Index of the first character of text not in set (case-free), or -1.
int chsposnot(const QString& set, const QString& text);

// Built during static initialisation in this order and only read later, so
// no static initialiser elsewhere may use them.
extern TFormatSettings sysfmt;
extern TFormatSettingsStd stdfmt;

#endif
