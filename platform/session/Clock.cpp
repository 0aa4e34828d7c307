// The terminal's clocks. Two clocks stand behind one interface: the real clock follows the host's
// monotonic time and sleeps through waits; the virtual clock only moves when the program waits, and
// then jumps straight to the moment the wait ends, so a program whose timers span hours runs in
// milliseconds and identically every time. The calendar (date and time calls) is the start date plus
// the terminal time that has passed, plus whatever the program set since.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

namespace zivov::detail {

namespace {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t Now() = 0;
    virtual void AdvanceTo(int64_t ms) = 0;
};

class RealClock final : public Clock {
  public:
    int64_t Now() override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    }
    void AdvanceTo(int64_t ms) override {
        int64_t now = Now();
        if (ms > now) std::this_thread::sleep_for(std::chrono::milliseconds(ms - now));
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class VirtualClock final : public Clock {
  public:
    int64_t Now() override { return now_; }
    void AdvanceTo(int64_t ms) override {
        if (ms > now_) now_ = ms;
    }

  private:
    int64_t now_ = 0;
};

struct Calendar {
    std::unique_ptr<Clock> clock = std::make_unique<RealClock>();
    int64_t startMs = 0; // calendar milliseconds (seconds since 1970 as if UTC) at terminal time 0
};

Calendar gCalendar;

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2099;

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

bool Valid(const DateTime& t) {
    return t.year >= kFirstYear && t.year <= kLastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysIn(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
           t.second >= 0 && t.second < 60;
}

// The calendar counts as if the terminal's local time were UTC: no time zone, no daylight saving.
int64_t ToMs(const DateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm)) * 1000;
}

std::tm FromMs(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return tm;
}

DateTime HostLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t CalendarNowMs() {
    return gCalendar.startMs + gCalendar.clock->Now();
}

} // namespace

void ResetClock(const Config& config) {
    if (config.clock == ClockKind::Virtual)
        gCalendar.clock = std::make_unique<VirtualClock>();
    else
        gCalendar.clock = std::make_unique<RealClock>();
    DateTime start =
        config.startDate.value_or(config.clock == ClockKind::Virtual ? DateTime{} : HostLocalTime());
    if (!Valid(start)) start = DateTime{};
    gCalendar.startMs = ToMs(start);
}

int64_t NowMs() {
    return gCalendar.clock->Now();
}

void AdvanceTo(int64_t ms) {
    gCalendar.clock->AdvanceTo(ms);
}

} // namespace zivov::detail

namespace zivov {

std::optional<DateTime> ParseDateTime(std::string_view text) {
    DateTime t;
    char tail = 0;
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &tail) != 6 ||
        copy.size() != 19)
        return std::nullopt;
    if (!detail::Valid(t)) return std::nullopt;
    return t;
}

int64_t TerminalTimeMs() {
    return detail::NowMs();
}

DateTime TerminalDate() {
    std::tm tm = detail::FromMs(detail::CalendarNowMs());
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string TerminalTimestamp() {
    int64_t ms = detail::CalendarNowMs();
    std::tm tm = detail::FromMs(ms);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

} // namespace zivov

namespace {

std::string DateText(const QxDate* date) {
    if (!date) return "NULL";
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
    return text;
}

std::string TimeText(const QxTime* time) {
    if (!time) return "NULL";
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time->hour, time->minute, time->second);
    return text;
}

} // namespace

namespace zivov::detail {

// A time answer from the network: the calendar moves to it (in the terminal's local time, as the
// host keeps it); the terminal time (ticks, timers) runs on undisturbed.
void SetCalendarFromUtc(int64_t unixSeconds) {
    std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    DateTime t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    gCalendar.startMs = ToMs(t) - gCalendar.clock->Now();
    Log("date and time set from the network to " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
        std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
        std::to_string(t.second));
}

} // namespace zivov::detail

extern "C" {

// A pure reading of the clock, as frequent as the program likes: not kept in the call log.
uint32_t qxGetTickCount(void) {
    return static_cast<uint32_t>(zivov::detail::NowMs());
}

int qxWait(int time, int keyMask) {
    QX_ENTER(time, keyMask);
    using namespace zivov::detail;
    if (time < 0) return qxCall.Return(kErrArgRange);
    int64_t deadline = NowMs() + int64_t{time} * 100;
    if (keyMask != 0) {
        // The program waits for a key as well: steps are taken, and an event ends the wait as it
        // ends every wait the operator can end.
        auto ready = [] { return HasKey() || HasQueuedEvent(); };
        WaitResult r = WaitForInput({zivov::WaitKind::Sleep, true, true}, ready, deadline, true);
        if (r != WaitResult::Ready) return qxCall.Return(0);
        return qxCall.Return(HasKey() ? TakeKey() : QX_ERR_EVENT);
    }
    // Only time passes; timers that fall due meanwhile queue their events in order.
    while (NowMs() < deadline) {
        FireDueTimers();
        std::optional<int64_t> next = NextTimerDue();
        AdvanceTo(next && *next < deadline ? *next : deadline);
    }
    FireDueTimers();
    return qxCall.Return(0);
}

int qxGetDate(QxDate* date) {
    QX_ENTER();
    if (!date) return qxCall.Return(zivov::detail::kErrArgRange);
    std::tm tm = zivov::detail::FromMs(zivov::detail::CalendarNowMs());
    *date = QxDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                   static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_wday), 0};
    return qxCall.Return(0);
}

int qxGetTime(QxTime* time) {
    QX_ENTER();
    if (!time) return qxCall.Return(zivov::detail::kErrArgRange);
    std::tm tm = zivov::detail::FromMs(zivov::detail::CalendarNowMs());
    *time = QxTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                   static_cast<uint8_t>(tm.tm_sec), 0};
    return qxCall.Return(0);
}

int qxSetDateTime(const QxDate* date, const QxTime* time) {
    QX_ENTER(DateText(date), TimeText(time));
    using namespace zivov::detail;
    if (!date || !time) return qxCall.Return(kErrArgRange);
    zivov::DateTime t{date->year, date->month, date->day, time->hour, time->minute, time->second};
    if (!Valid(t)) return qxCall.Return(kErrArgRange);
    // The calendar moves; the terminal time (ticks, timers) runs on undisturbed.
    gCalendar.startMs = ToMs(t) - gCalendar.clock->Now();
    Log("date and time set to " + DateText(date) + " " + TimeText(time));
    return qxCall.Return(0);
}

} // extern "C"
