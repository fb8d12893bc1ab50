// The KVR database settings of the KVR processing system: a local INI named
// after the application, then the global "kvr.ini" the environment points
// to; a non-empty local value wins.
#ifndef KVRDB_MYSETTINGS_H
#define KVRDB_MYSETTINGS_H

#include "qtdb/qtdb.h"

#include <QByteArray>
#include <QString>

// The built-in database credential: the data source, user and password of
// a connection that no settings file or command line names, for the store,
// these settings and the program's own settings alike.
// Defined here, not in a source file, so code that reads only the header
// (the command-line reader alone, say) needs no link to the store.
inline constexpr char kvr_default_credential[] = "HBQ";

class CMySettings
{
public:
  explicit CMySettings(const char* name);
  CMySettings(const char* name, const char* ini);
  virtual ~CMySettings();

  virtual void get_file_status(char* src, char* user, char* password, char* dataDir, char* useTend);
  virtual void get_file_status(char* src, char* user, char* password, char* dataDir, char* useTend, char* size);
  // value receives the setting as text (at most 1023 characters).
  virtual void get_param(const char* key, char* value);
  virtual void set_param(const char* key, const char* value);
  void get_file_status(char* src, char* user, char* password, char* dataDir);

  void load_main_params();
  void load_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend);
  void load_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend, long long& maxSizeByte);
  void load_log_params();
  void load_log_params(char* dir, char* level);

  // dataDir: a buffer of 1024 bytes; a longer folder is cut.
  void get_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend);
  void get_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend, long long& maxSizeByte);
  void set_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend);
  void set_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend, long long maxSizeByte);
  void save_main_params();
  void save_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend);
  void save_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend, long long maxSizeByte);
  void save_log_params();
  void save_log_params(char* dir, char* level);

  void get_host(char* out);
  void get_src(char* out);
  void get_user(char* out);
  void get_pwd(char* out);
  void get_data_dir(char* out);
  void get_log_dir(char* out);
  void get_log_level(char* out);
  void get_log_params(char* dir, char* level);
  void get_ini_file(char* out);
  void get_kvr_ini_file(char* out);
  QByteArray get_ini_file() const;
  QByteArray get_kvr_ini_file() const;
  bool get_tend_usage() const;
  long long GetMaxSizeByte() const;
  int GetMaxSizeMB() const;

  void set_host(const char* v);
  void set_src(const char* v);
  void set_user(const char* v);
  void set_pwd(const char* v);
  void set_log_level(const char* v);
  void set_data_dir(const char* v);
  void set_log_dir(const char* v);
  void set_log_params(const char* dir, const char* level);
  void set_tend_usage(bool v);
  void SetMaxSizeByte(long long v);
  void SetMaxSizeMB(int mb);

  QByteArray ini_file;
  QByteArray kvr_ini_file;
  char dbtype = 0;
  QString host = QStringLiteral("localhost");
  int port = -1;
  QString src;
  QString user;
  QString pwd;
  QByteArray data_dir = "D:/DATA";
  QByteArray log_dir;
  QByteArray log_level;
  QByteArray src_origin, user_origin, pwd_origin, data_dir_origin, tend_origin;
  bool tend_usage = false;
  long long max_size_byte = 104857600;
  QByteArray size_origin;

private:
  void findfiles(const char* name);
};

#endif
