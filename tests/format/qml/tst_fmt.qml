import QtQuick
import QtTest
import Lykoro

// The Fmt singleton as the views call it, with JavaScript dates.
TestCase {
    name: "Fmt"

    function test_full_data() {
        return [
            { tag: "winter", date: new Date(Date.UTC(2024, 0, 5, 8, 7)), expected: "5 jan 2024 · 09:07" },
            { tag: "summer, next day", date: new Date(Date.UTC(2024, 6, 1, 22, 30)), expected: "2 jul 2024 · 00:30" },
            { tag: "fall back, CET", date: new Date(Date.UTC(2024, 9, 27, 1, 30)), expected: "27 okt 2024 · 02:30" },
            { tag: "invalid date", date: new Date(NaN), expected: "" }
        ]
    }

    function test_full(data) {
        compare(Fmt.full(data.date), data.expected)
    }

    function test_ago_data() {
        const minute = 60 * 1000
        return [
            { tag: "now", before: 0, expected: "nyss" },
            { tag: "future", before: -60 * minute, expected: "nyss" },
            { tag: "5 min", before: 5 * minute + 1000, expected: "5 min sedan" },
            { tag: "2 h", before: 121 * minute, expected: "2 h sedan" },
            { tag: "3 d", before: (3 * 24 * 60 + 1) * minute, expected: "3 d sedan" }
        ]
    }

    function test_ago(data) {
        compare(Fmt.ago(new Date(Date.now() - data.before)), data.expected)
    }

    // Measured against the time given, not the system clock: the same date reads differently
    // at two given times, and a given time long ago reads "nyss" for a date in the future of it.
    function test_agoAt_data() {
        const minute = 60 * 1000
        const date = new Date(Date.UTC(2024, 0, 5, 8, 7))
        return [
            { tag: "59 s later", date: date, now: new Date(date.getTime() + 59 * 1000), expected: "nyss" },
            { tag: "2 min later", date: date, now: new Date(date.getTime() + 2 * minute), expected: "2 min sedan" },
            { tag: "3 min later", date: date, now: new Date(date.getTime() + 3 * minute + 59 * 1000), expected: "3 min sedan" },
            { tag: "25 h later", date: date, now: new Date(date.getTime() + 25 * 60 * minute), expected: "1 d sedan" },
            { tag: "7 d later", date: date, now: new Date(date.getTime() + 7 * 24 * 60 * minute), expected: "5 jan 2024 · 09:07" },
            { tag: "before the date", date: date, now: new Date(date.getTime() - 60 * minute), expected: "nyss" },
            { tag: "invalid now", date: date, now: new Date(NaN), expected: "" }
        ]
    }

    function test_agoAt(data) {
        compare(Fmt.agoAt(data.date, data.now), data.expected)
    }

    function test_agoFromSevenDaysIsFull() {
        const date = new Date(Date.now() - 8 * 24 * 3600 * 1000)
        compare(Fmt.ago(date), Fmt.full(date))
        verify(Fmt.full(date).indexOf(" · ") > 0)
    }

    function test_tagColor_data() {
        return [
            { tag: "abc", text: "abc", expected: "#e0673a" },
            { tag: "ABC", text: "ABC", expected: "#e0673a" },
            { tag: "a", text: "a", expected: "#ffc542" },
            { tag: "empty", text: "", expected: "#ff8c1a" },
            { tag: "Älg", text: "Älg", expected: "#4db6ac" }
        ]
    }

    function test_tagColor(data) {
        verify(Qt.colorEqual(Fmt.tagColor(data.text), data.expected),
               Fmt.tagColor(data.text) + " != " + data.expected)
    }
}
