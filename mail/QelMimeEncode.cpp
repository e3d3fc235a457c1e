// Message composition: Date and Message-ID makers and the content-type table.
#include "mail/QelMimeEncode.h"

#include <cstdio>
#include <random>
#include <string_view>

#include "mail/DosDate.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/DateTime.h"

namespace {

std::mt19937& MessageIdRandom() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

struct TTypeEntry {
  std::string_view Ext;
  std::string_view Type;
};

constexpr TTypeEntry kContentTypes[] = {
    {".txt", "text/plain"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".vcf", "text/x-vcard"},
    {".eps", "application/postscript"},
    {".ps", "application/postscript"},
    {".ai", "application/postscript"},
    {".rtf", "application/rtf"},
    {".au", "audio/basic"},
    {".snd", "audio/basic"},
    {".mid", "audio/mid"},
    {".midi", "audio/mid"},
    {".wav", "audio/x-wav"},
    {".aiff", "audio/x-aiff"},
    {".aif", "audio/x-aiff"},
    {".ra", "audio/x-pn-realaudio"},
    {".ram", "audio/x-pn-realaudio"},
    {".mp3", "audio/mpeg"},
    {".bmp", "image/bmp"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".jfx", "image/tiff"},
    {".eml", "message/rfc822"},
    {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpe", "video/mpeg"},
    {".qt", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".asf", "video/x-ms-asf"},
    {".xls", "application/x-msexcel"},
    {".doc", "application/msword"},
    {".ppt", "application/x-mspowerpoint"},
    {".zip", "application/x-zip-compressed"},
};

}  // namespace

AnsiString MakeDateText() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // One reading of the clock for both the local time and its zone, so they cannot straddle a DST change.
  const std::int64_t now = tv::NowUnix();
  const tv::TDateTime local = tv::UnixToLocalDateTime(now);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  tv::DecodeDate(local, year, month, day);
  tv::DecodeTime(local, hour, minute, second, msec);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d ", kDays[tv::DayOfWeek(local) - 1], day,
                kMonths[month - 1], year, hour, minute, second);
  return text + ZoneOffsetText(now);
}

void SeedMessageIdRandom(std::uint32_t seed) { MessageIdRandom().seed(seed); }

AnsiString MakeMessageId(const AnsiString& address, bool dosDate) {
  AnsiString letters;
  std::uniform_int_distribution<int> below25(0, 24);
  for (int k = 0; k < 6; ++k) letters += static_cast<char>('A' + below25(MessageIdRandom()));
  const tv::TDateTime now = tv::Now();
  AnsiString stamp;
  if (dosDate) {
    stamp = std::to_string(DateTimeToDosDate(now));
  } else {
    stamp = tv::FormatDateTime("yyyymmddhhnnss", now);
  }
  return "<" + stamp + letters + address + ">";
}

AnsiString LowerFileExtension(const AnsiString& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return AnsiString();
  AnsiString ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

AnsiString ContentTypeOfExtension(const AnsiString& lowerExt) {
  for (const TTypeEntry& e : kContentTypes)
    if (e.Ext == lowerExt) return AnsiString(e.Type);
  return "application/octet-stream";
}
