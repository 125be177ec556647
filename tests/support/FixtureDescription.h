#pragma once

#include "support/FixtureApp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavo::test {

// What the fixtures of every toolkit show through the outline, as one table: a row holds what
// every toolkit's fixture shows for one control, and the toolkits whose row differs say so
// beside it. A test of any toolkit takes the same table; a toolkit added later (a web page in a
// browser) adds its differing rows and nothing else.
struct ToolkitRow {
    Toolkit toolkit;
    // The pieces its row holds in that toolkit; none: the toolkit's fixture has no such row.
    QStringList pieces;
};

struct ExpectedRow {
    const char* control; // the fixture's control, for messages
    // The pieces of its outline row, in order ("] textbox \"Name\"", " in \"Account\"").
    QStringList pieces;
    std::vector<ToolkitRow> differs = {};

    // The pieces for this toolkit; nullopt where its fixture has no such row.
    std::optional<QStringList> piecesFor(Toolkit toolkit) const;
};

// A scroll region of the outline's first line: the one whose wheel point lies in the frame of
// the row the anchor pieces find, with content beyond the view in the directions given.
struct ExpectedRegion {
    const char* control;
    QStringList anchor; // none: the one region with content beyond in the directions given
    bool down = false;
    bool right = false;
    std::vector<Toolkit> without = {}; // toolkits whose fixture has no such region
};

struct FixtureDescription {
    std::vector<ExpectedRow> rows;
    std::vector<ExpectedRegion> regions;
    // Lines of the visible-text channel, in every toolkit: the controls' names, and the static texts
    // where the toolkit shows them.
    QStringList textLines;
    QStringList staticText;
    std::vector<Toolkit> staticTextWithout;
    // Texts no row may hold: what the program hid, what a closed menu holds.
    QStringList absent;
};

// The one description of the fixtures (tests/fixture-app, tests/fixture-gtk), read with the full
// name "Ada Lovelace".
const FixtureDescription& fixtureDescription();

// Whether a row holds the pieces in this order.
bool rowHolds(const QString& row, const QStringList& pieces);

} // namespace kavo::test
