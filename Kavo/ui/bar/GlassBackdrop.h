#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kavo {

// The bar's frosted glass: a capsule of the material's light fill at the glass alpha, under
// a white tint. With a compositor it is translucent and the compositor blurs what lies
// behind; without one it lies on an opaque ground, since the X server ignores alpha then.
class GlassBackdrop : public QWidget {
    Q_OBJECT
public:
    GlassBackdrop(QString material, double glassAlpha, QWidget* parent = nullptr);

    // The light fill of each material name; the default material's for any other name.
    static QColor materialColor(const QString& material);
    // The ground under the glass when nothing shows through.
    static QColor opaqueGround();

    const QString& material() const { return m_material; }
    double glassAlpha() const { return m_glassAlpha; }
    float tint() const { return m_tint; }
    double blur() const { return m_blur; }
    bool opaque() const { return m_opaque; }

    // Set at every tuning of the glass; each repaints.
    void setTint(float tint);
    void setBlur(double blur);
    void setOpaque(bool opaque);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_material;
    const double m_glassAlpha;
    float m_tint;
    double m_blur;
    bool m_opaque = true;
};

} // namespace kavo
