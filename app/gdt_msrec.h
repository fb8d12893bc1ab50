// What the two threads that receive Mini-SEED records (SeedLink, ArcLink)
// share besides the thread base: the codes of a record's fixed header, the
// raw record lent for a byte-for-byte write, and whether a parsed record
// can be stored at all. Storing a record in its writer is
// GDT_thread::recordWriter and GDT_thread::storeRecord.
#ifndef APP_GDT_MSREC_H
#define APP_GDT_MSREC_H

#include <QByteArray>
#include <QString>

struct SLMSrecord_s;

namespace gdtrec {

// A code field of the fixed header up to its first blank (or its end).
QByteArray headerCode(const char* field, int width);
// A fixed-width text field up to its first NUL, trimmed.
QString trimmedField(const char* field, int width);
// NET_STA_LOC_CHAN of a raw record's fixed header, for messages.
QString rawSourceName(const char* raw);
// Only whole 512-byte records are stored: one that claims another length,
// or (decoded outputs) whose samples do not decode, is passed over.
bool storable(const SLMSrecord_s* msr, bool rawOutput);

// The raw record lent to the parsed record for a Mini-SEED write: handed
// back before anything can free or reuse the parsed record, so the packet
// buffer is never released as if it were the record's own samples.
class LentRecord
{
public:
  LentRecord(SLMSrecord_s* msr, const char* raw);
  ~LentRecord();
  LentRecord(const LentRecord&) = delete;
  LentRecord& operator=(const LentRecord&) = delete;

private:
  SLMSrecord_s* msr_;
};

}  // namespace gdtrec

#endif
