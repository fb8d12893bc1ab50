// Prepared statements of the KVR store on FILELIST, SITECHAN, EVENTLIST and
// CALIBRATION, bound by reference to buffers inside each object.
#ifndef KVRDB_STATEMENTS_H
#define KVRDB_STATEMENTS_H

#include <QByteArray>
#include <QDateTime>

#include <string>

class CKvrTables;

// One prepared select of CFileList with its bound buffers.
struct tkvr_filestmt {
  int query = -1;
  char sta[8] = {};
  char ch[8] = {};
  char lc[8] = {};
  char cpath[536] = {};
  int sta_ind = -1;
  int ch_ind = -1;
  int lc_ind = -1;
  int cpath_ind = -1;
};

class CFileList
{
public:
  CFileList();
  virtual ~CFileList();

  bool prepare(int conn, CKvrTables* tables);
  bool bind_sel_last_foff();
  bool bind_sel_max_foff();
  bool bind_sel_last_time();

  // 1 a row (outputs set), 0 none, -1 an execution error (the statement is
  // then released until the next prepare). Codes of more than 7 characters
  // and paths of more than 535 are refused with -1.
  // The newest row of the stream in the file cpath, of any creator; its
  // creator goes to creater.
  int select_last_foff(const char* sta, const char* ch, const char* cpath, long long& foff, double& sps,
                       double& tbegin, double& tqty, int& datatype, QByteArray& creater);
  int select_last_foff(const char* sta, const char* ch, const char* lc, const char* cpath, long long& foff,
                       double& sps, double& tbegin, double& tqty, int& datatype, QByteArray& creater);
  int select_max_foff(const char* sta, const char* ch, const char* cpath, long long& foff, double& sps,
                      double& tqty, int& datatype);
  int select_max_foff(const char* sta, const char* ch, const char* lc, const char* cpath, long long& foff,
                      double& sps, double& tqty, int& datatype);
  // cpath_out holds 1024 bytes.
  int select_last_time(const char* sta, const char* ch, char* cpath_out, double& tbegin, double& tqty);
  int select_last_time(const char* sta, const char* ch, const char* lc, char* cpath_out, double& tbegin,
                       double& tqty);

  void set_use_tend(bool v);
  QByteArray get_error_msg() const;
  void get_error_msg(char* buf, int size) const;
  void set_error_msg(int query, const char* context);
  bool is_error(int& query, int rc, const char* context);

  int conn = -1;
  CKvrTables* tables = nullptr;
  QByteArray error_text;
  tkvr_filestmt last_foff, last_foff_lc, max_foff, max_foff_lc, last_time, last_time_lc;
  bool use_tend = false;

private:
  bool bindone(tkvr_filestmt& st, const char* name, const QByteArray& sql, bool withLc, bool withPath);
  int run(tkvr_filestmt& st, const char* name, const char* sta, const char* ch, const char* lc,
          const char* cpath);
};

class CSiteChan
{
public:
  CSiteChan();
  virtual ~CSiteChan();
  bool prepare(int conn, CKvrTables* tables);
  QByteArray get_error_msg() const;
  void get_error_msg(char* buf, int size) const;
  void set_error_msg(int query, const char* context);
  bool is_error(int& query, int rc, const char* context);

  int conn = -1;
  CKvrTables* tables = nullptr;
  QByteArray error_text;
};

class CEventList
{
public:
  CEventList();
  virtual ~CEventList();

  bool prepare(int connection, CKvrTables* tables);
  bool insert_data(const char* sta, double tbegin, double amp, double per);
  // 1 when no such row exists, 0 when one does, -1 on an error.
  int is_exist(const char* sta, double tbegin);
  bool delete_data(double tbegin);
  QByteArray get_error_msg() const;
  void get_error_msg(char* dst, int size) const;

  bool bind_del_evlst_data();
  bool bind_is_data_exist();
  bool bind_ins_evlst_data();
  void set_error_msg(int query, const char* text);
  bool is_error(int& query, int result, const char* text);

  int connection = -1;
  CKvrTables* tables = nullptr;
  QByteArray error_msg;
  struct {
    int query = -1;
    double tbegin = 0;
    int tbegin_ind = -1;
  } del;
  struct {
    int query = -1;
    char sta[8] = {};
    double tbegin = 0;
    int sta_ind = -1;
    int tbegin_ind = -1;
  } exists;
  struct {
    int query = -1;
    char sta[8] = {};
    double tbegin = 0, amp = 0, per = 0;
    long long lddate = 0;
    int sta_ind = -1, tbegin_ind = -1, amp_ind = -1, per_ind = -1, lddate_ind = -1;
  } ins;
};

struct tkvr_calibstmt {
  int query = -1;
  char sta[8] = {};
  char chan[8] = {};
  char loc[8] = {};
  char net[8] = {};
  long long date = 0;
  int sta_ind = -1, chan_ind = -1, loc_ind = -1, net_ind = -1, date_ind = -1;
};

class CCalibration
{
public:
  CCalibration();
  virtual ~CCalibration();

  bool prepare(int connection, CKvrTables* tables);
  // 1 a valid row with a value (appended to entry), 0 none or NULL, -1 an
  // error.
  int select_sac(const char* sta, const char* chan, const char* loc, const char* net, const QDateTime& when,
                 std::string& entry);
  int select_fap(const char* sta, const char* chan, const char* loc, const char* net, const QDateTime& when,
                 std::string& entry);
  QByteArray get_error_msg() const;
  void get_error_msg(char* dst, int size) const;

  void set_error_msg(int query, const char* text);
  bool is_error(int& query, int result, const char* text);

  QByteArray error_msg;
  int connection = -1;
  CKvrTables* tables = nullptr;
  tkvr_calibstmt fap_loc_net, fap_loc, fap_net, fap_, sac_loc_net, sac_loc, sac_net, sac_;

private:
  bool bindone(tkvr_calibstmt& st, const char* name, bool sac, bool loc, bool net);
  int select(bool sac, const char* sta, const char* chan, const char* loc, const char* net, const QDateTime& when,
             std::string& entry);
};

#endif
