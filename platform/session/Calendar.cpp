// The terminal's calendar: the proleptic Gregorian calendar from 1980/01/01 to 2079/12/31. Dates are
// turned into day numbers and back, so adding and subtracting days is plain arithmetic and leap years
// come out of the conversion rather than out of special cases.
#include "session/EmulatorState.h"

#include <cstdio>

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2079;

// Gregorian leap rule: 2000 is divisible by 400 and so leaps, while a century year like 2100 would
// not; every year in range divisible by 4 leaps except none, since 2000 is the only century year
// here.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month must be 1 to 12; Valid checks the month before calling this, and && stops early, so kDays
// is never indexed out of range from there.
int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool Valid(const QxDate& date) {
    return date.year >= kFirstYear && date.year <= kLastYear && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

// Days since 1970/01/01 (the civil-from-days conversion, years starting in March).
long DayNumber(int year, int month, int day) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the counted year. Example 2000/03/01: era 5, yearOfEra 0, dayOfYear 0, giving
    // 5*146097-719468 = 11017, which is 10957 for 2000/01/01 plus 31 plus 29.
    year -= month <= 2;
    long era = (year >= 0 ? year : year - 399) / 400;
    long yearOfEra = year - era * 400;
    // Months shift so March is 0; (153*m+2)/5 is the days before month m in such a year, e.g. m=1
    // (April) gives 31.
    long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

QxDate FromDayNumber(long number) {
    number += 719468;
    // Floor division for negative numbers; in the 1980 to 2079 range the number is always positive
    // here.
    long era = (number >= 0 ? number : number - 146096) / 146097;
    long dayOfEra = number - era * 146097;
    long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Month indexes 10 and 11 are January and February, which belong to the next year, hence the
    // +1 below.
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    long year = yearOfEra + era * 400 + (month <= 2);
    QxDate date{};
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    // 0 is Sunday: day 0 plus 4 is Thursday. Example 11017 (2000/03/01): 11021 % 7 = 3, Wednesday.
    // Days in range are never negative, so % never yields a negative weekday.
    date.weekday = static_cast<uint8_t>((number - 719468 + 4) % 7); // 1970/01/01 was a Thursday
    return date;
}

long DayNumber(const QxDate& date) {
    return DayNumber(date.year, date.month, date.day);
}

std::string DateText(const QxDate* date) {
    if (!date) return "NULL";
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date->year, date->month, date->day);
    return text;
}

} // namespace

extern "C" {

// Checks only year, month and day; the weekday field is not looked at.
int qxCheckDate(const QxDate* date) {
    QX_ENTER(DateText(date));
    if (!date || !Valid(*date)) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(0);
}

int qxAddDate(QxDate* date, int days) {
    QX_ENTER(DateText(date), days);
    if (!date || !Valid(*date)) return qxCall.Return(zivov::detail::kErrArgRange);
    const long first = DayNumber(kFirstYear, 1, 1);
    const long last = DayNumber(kLastYear, 12, 31);
    long target = DayNumber(*date) + days;
    int result = 0;
    // A sum past either end stops at that end: 2079/12/31 plus 1 stays 2079/12/31 and answers
    // QX_DATE_CLAMPED instead of 0.
    if (target < first || target > last) {
        target = target < first ? first : last;
        result = QX_DATE_CLAMPED;
    }
    *date = FromDayNumber(target);
    return qxCall.Return(result);
}

int qxDiffDate(const QxDate* a, const QxDate* b, int32_t* days) {
    QX_ENTER(DateText(a), DateText(b));
    if (!a || !b || !days || !Valid(*a) || !Valid(*b)) return qxCall.Return(zivov::detail::kErrArgRange);
    *days = static_cast<int32_t>(DayNumber(*a) - DayNumber(*b));
    return qxCall.Return(0);
}

} // extern "C"
