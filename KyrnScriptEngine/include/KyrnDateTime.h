#pragma once
// TKyrnDateTime: the script type DateTime, a calendar date with a time of day to the
// millisecond. The client builds DateTimes from dates of server messages, copies and destroys
// them; objects that scripts obtain (factories, methods, blob reads) belong to the script.

#include <cstdint>
#include <string>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"

class TKyrnScriptInstance;

// Results of the script function DateTimeCmp: Old says that the first argument is the older.
enum TKyrnTimeCompareResult : int { kyrnTimeRecent = 0, kyrnTimeOld = 1, kyrnTimeSimultaneous = 2 };

class KYRN_SCRIPT_EXPORT TKyrnDateTime : public TKyrnObject {
 public:
  // Parts that form no valid date or time throw kyrn_datetime::ConversionError
  // (std::invalid_argument).
  TKyrnDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                uint16_t second, uint16_t msecond);
  TKyrnDateTime(uint16_t year, uint16_t month, uint16_t day);               // at 00:00:00.000
  TKyrnDateTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msecond);  // on 1899-12-30
  TKyrnDateTime();  // the current local date and time
  TKyrnDateTime(const TKyrnDateTime& other);
  explicit TKyrnDateTime(const TKyrnDateTime* other);  // throws std::invalid_argument for null
  TKyrnDateTime& operator=(const TKyrnDateTime&) = delete;
  ~TKyrnDateTime() override = default;

  // Decodes the value into the seven parts.
  void Initialise();
  // The value taken as universal time becomes local time, and the other way round.
  void ConvertToLocalTime();
  void ConvertToUniversalTime();
  void DecodeDateTime(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* hour, uint16_t* minute,
                      uint16_t* second, uint16_t* msecond) const;

  // Days since 1899-12-30, the time of day as the fraction.
  double Value() const { return m_value; }
  uint16_t Year() const { return m_year; }
  uint16_t Month() const { return m_month; }
  uint16_t Day() const { return m_day; }
  uint16_t Hour() const { return m_hour; }
  uint16_t Minute() const { return m_minute; }
  uint16_t Second() const { return m_second; }
  uint16_t MSecond() const { return m_msecond; }

  // Natives of the script members.
  std::string ScriptToString(const std::string& format) const;
  std::string ScriptToLocalString(const std::string& format) const;
  TKyrnDateTime* ScriptToLocalTime() const;
  TKyrnDateTime* ScriptToUniversalTime() const;
  uint16_t ScriptGetYear() const { return m_year; }
  uint16_t ScriptGetMonth() const { return m_month; }
  uint16_t ScriptGetDay() const { return m_day; }
  uint16_t ScriptGetHour() const { return m_hour; }
  uint16_t ScriptGetMinute() const { return m_minute; }
  uint16_t ScriptGetSecond() const { return m_second; }
  uint16_t ScriptGetMSecond() const { return m_msecond; }

  static TKyrnDateTime* FactoryDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                        uint16_t minute, uint16_t second, uint16_t msecond);
  static TKyrnDateTime* FactoryDate(uint16_t year, uint16_t month, uint16_t day);
  static TKyrnDateTime* FactoryTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msecond);
  static TKyrnDateTime* FactoryNow();
  static TKyrnDateTime* FactoryCopy(TKyrnDateTime* other);
  // Null arguments throw std::invalid_argument.
  static TKyrnTimeCompareResult DateTimeCmp(TKyrnDateTime* value1, TKyrnDateTime* value2);

  static TKyrnDateTime* FromObject(TKyrnObject* object);  // null for null and for another class
  static TKyrnObject* ToObject(TKyrnDateTime* object);

  // DateTime, its factories, methods, properties and casts, TimeCompareResult and DateTimeCmp.
  static void Register(TKyrnScriptInstance& instance);

 private:
  void SetValue(double value);

  double m_value = 0;
  uint16_t m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0, m_msecond = 0;
};
