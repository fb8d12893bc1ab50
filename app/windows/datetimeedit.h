// The one-line date-time field of the time window: five fixed layouts, an
// input mask that keeps the separators in place, and the conversion between
// six integers (year, month, day, hour, minute, second) and the text.
#ifndef APP_DATETIMEEDIT_H
#define APP_DATETIMEEDIT_H

#include <QLineEdit>

class dateTimeEdit : public QLineEdit
{
public:
  explicit dateTimeEdit(QWidget* parent = nullptr);
  ~dateTimeEdit() override;

  // 0 MM.DD.YYYY, 1 YYYY.DDD, 2 hh:mm:ss DD/MM/YYYY, 3 DD.MM.YYYY,
  // 4 YYYY-MM-DD. 0..4 set the mask and replace the text by the layout's
  // template; any other value is only stored.
  void SetFormat(int format);
  void SetDateTime(int year, int month, int day, int hour, int minute, int second);
  // A value the text does not supply keeps what the caller passed in; in
  // layout 1 year, month and day always come from the day of the year.
  void GetDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
  // 1 when the shown values are a calendar date and a time of day, else 0.
  int Validate() const;

  int dtformat = 0;
};

#endif
