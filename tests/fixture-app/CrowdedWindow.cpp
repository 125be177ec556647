#include "CrowdedWindow.h"

#include "FixtureReport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavo::fixture {

namespace {

// Each row is its own group (one element) holding four controls.
constexpr int elementsPerRow = 5;

} // namespace

CrowdedWindow::CrowdedWindow(const QString& title, int elements)
{
    setObjectName(QStringLiteral("crowdedWindow"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("rows"));
    area->setAccessibleName(QStringLiteral("Rows"));
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* grid = new QVBoxLayout(content);
    const int rows = qMax(1, elements / elementsPerRow);
    for (int i = 0; i < rows; ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("row%1").arg(i));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
        auto* button = new QPushButton(QStringLiteral("Open %1").arg(i));
        button->setObjectName(QStringLiteral("open%1").arg(i));
        connect(button, &QPushButton::clicked, button, [button] { report(QStringLiteral("pressed"), {button->objectName()}); });
        cells->addWidget(button);
        cells->addWidget(new QCheckBox(QStringLiteral("Done %1").arg(i)));
        auto* edit = new QLineEdit;
        edit->setAccessibleName(QStringLiteral("Note %1").arg(i));
        cells->addWidget(edit);
        grid->addWidget(row);
    }
    area->setWidget(content);
    layout->addWidget(area);
}

} // namespace kavo::fixture
