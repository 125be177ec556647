#pragma once

#include <QLabel>
#include <QUrl>

namespace kavo::fixture {

// A text link. Qt has no link widget of its own (links inside a label are not accessible
// objects), so this one draws like a link and tells the accessibility bridge it is one, with
// a press action, as a browser's anchor does.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, const QUrl& url, QWidget* parent = nullptr);

    QString linkText() const { return m_text; }
    QUrl url() const { return m_url; }
    void activate();

    // Installs the accessibility factory for this class; once per process.
    static void installAccessibility();

Q_SIGNALS:
    void activated(const QUrl& url);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_text;
    QUrl m_url;
};

} // namespace kavo::fixture
