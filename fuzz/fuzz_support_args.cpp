// The argument parser over arbitrary arguments (NUL-separated UTF-8), in both
// record forms, with the look-ups and value readers on what it made.
#include "support/runparams.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Argument 0 stands for the program name and gets no record, which is why record i belongs to
  // args.at(i + 1) and the list is one shorter than args.
  QStringList args{QStringLiteral("prog")};
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  for (const QByteArray& part : bytes.split('\0'))
    args.append(QString::fromUtf8(part));

  QVector<trunparam> list;
  getrunparams(list, args);
  if (list.size() != args.size() - 1)
    abort();
  for (int i = 0; i < list.size(); ++i) {
    const trunparam& p = list.at(i);
    const QString& a = args.at(i + 1);
    // Nothing is lost: the record spells its argument again.
    const QString back = p.prefix + p.name + (a.indexOf(QLatin1Char('='), p.prefix.size()) >= 0 ? QLatin1Char('=') + p.value : QString());
    // For "-n=5" split into prefix "-", name "n" and value "5", back is "-n=5" again. The search
    // for '=' starts after the prefix, and an argument counts as an option exactly when it has
    // one.
    if (back != a || p.isopt != !p.prefix.isEmpty() || !p.fromcmd)
      abort();
    const int found = findrpm(list, p.name, 0, true);
    // A repeated name may be found at an earlier record, but never later than its own; the search
    // that starts at i must stop at i itself.
    if (found < 0 || found > i)
      abort();
    getintrpm(list, found, 0);
    getstrrpm(list, found, QStringLiteral("d"));
    getboolrpm(list, found, false);
    if (findrpm(list, p.name, i, false) != i)
      abort();
  }
  addrpm(list, QStringLiteral("lang"), QStringLiteral("ru"), QStringLiteral("-"), true, true);
  if (findrpm(list, QStringLiteral("lang"), 0, true) < 0)
    abort();

  trpms_old old;
  // The older form keeps names and values in two lists that must stay equally long.
  getrunparams(&old.names, &old.values, args);
  if (old.names.size() != args.size() - 1 || old.values.size() != old.names.size())
    abort();
  for (int i = 0; i < old.names.size(); ++i) {
    const int found = findrpm(&old, old.names.at(i));
    getintrpm(old, found, 0);
    getstrrpm(old, found, QString());
    getboolrpm(old, found, true);
  }
  addrpm(&old, QStringLiteral("x"), QStringLiteral("1"), true);
  return 0;
}
