#pragma once

#include <QWidget>

#include <functional>

namespace kavo {

class StudioView;

// What fills the main pane's places that other views own: each builds its widget for the
// new window's StudioView (whose studio(), page, deleteCandidate and sync it may use). An
// empty function leaves the place empty.
struct StudioPlaces {
    std::function<QWidget*(StudioView&)> updateBanner;
    std::function<QWidget*(StudioView&)> previewStage;
    std::function<QWidget*(StudioView&)> library;
};

} // namespace kavo
