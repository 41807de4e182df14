#include "editor/FrozenSnapshotView.h"

#include <cmath>

#include "editor/SleepNoticeCard.h"

namespace vornel::editor
{
double cubicBezierEase (double progress, double x1, double y1, double x2, double y2)
{
    const double x = juce::jlimit (0.0, 1.0, progress);
    if (x <= 0.0 || x >= 1.0)
        return x;

    // B(t) = 3(1−t)²t·p1 + 3(1−t)t²·p2 + t³ for each coordinate; find t with Bx(t) = x, then
    // answer By(t). With x1, x2 in 0 … 1, Bx rises from 0 to 1, so halving the interval always
    // converges; Newton's steps only speed it up.
    auto bezier = [] (double t, double p1, double p2) {
        const double u = 1.0 - t;
        return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
    };
    auto slope = [] (double t, double p1, double p2) {
        const double u = 1.0 - t;
        return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
    };

    double lo = 0.0, hi = 1.0, t = x;
    for (int i = 0; i < 64; ++i)
    {
        const double error = bezier (t, x1, x2) - x;
        if (std::abs (error) < 1e-12)
            break;
        if (error > 0.0)
            hi = t;
        else
            lo = t;
        const double d = slope (t, x1, x2);
        const double next = d > 1e-9 ? t - error / d : lo - 1.0;
        t = next > lo && next < hi ? next : 0.5 * (lo + hi);
    }
    return bezier (t, y1, y2);
}

float snapshotFadeOpacity (double elapsedSeconds)
{
    return (float) cubicBezierEase (elapsedSeconds / snapshotFadeSeconds, 0.22, 1.0, 0.36, 1.0);
}
} // namespace vornel::editor

using namespace vornel::editor;

FrozenSnapshotView::FrozenSnapshotView (juce::Image image, bool reduce, Clock c)
    : snapshot (std::move (image)), clock (std::move (c)), reduceMotion (reduce)
{
    setOpaque (true);
    // Presses wake the editor and go on to the page; the view itself never takes the keyboard,
    // and a first click into an inactive window counts like any other.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (notice::titleText);
    setHelpText ("Audio processing and automation continue while visuals rest. Press to resume editing.");

    noticeStartedAt = now();
    startFadeTimer();
}

FrozenSnapshotView::~FrozenSnapshotView()
{
    stopTimer();
}

double FrozenSnapshotView::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

bool FrozenSnapshotView::isFadeRunning (double startedAt) const
{
    return ! reduceMotion && now() - startedAt < snapshotFadeSeconds;
}

void FrozenSnapshotView::startFadeTimer()
{
    if (! reduceMotion && ! isTimerRunning())
        startTimerHz (60);
}

void FrozenSnapshotView::timerCallback()
{
    repaint();
    const bool frostFading = frost.isValid() && isFadeRunning (frostStartedAt);
    const bool noticeFading = noticeVisible && isFadeRunning (noticeStartedAt);
    if (! frostFading && ! noticeFading)
        stopTimer(); // this last repaint shows both at full opacity
}

void FrozenSnapshotView::installFrostedImage (juce::Image frosted)
{
    if (! frosted.isValid())
        return;
    frost = std::move (frosted);
    frostStartedAt = now();
    startFadeTimer();
    repaint();
}

void FrozenSnapshotView::cancelFrostFade()
{
    if (! frost.isValid())
        return;
    frost = {};
    repaint();
}

void FrozenSnapshotView::setReduceMotion (bool reduce)
{
    if (reduce == reduceMotion)
        return;
    reduceMotion = reduce;
    if (reduceMotion)
        stopTimer();
    repaint();
}

float FrozenSnapshotView::getFrostOpacity() const
{
    if (! frost.isValid())
        return 0.0f;
    return reduceMotion ? 1.0f : snapshotFadeOpacity (now() - frostStartedAt);
}

float FrozenSnapshotView::getNoticeOpacity() const
{
    if (! noticeVisible)
        return 0.0f;
    return reduceMotion ? 1.0f : snapshotFadeOpacity (now() - noticeStartedAt);
}

void FrozenSnapshotView::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (! snapshot.isValid() || snapshot.hasAlphaChannel())
        g.fillAll (juce::Colour::fromFloatRGBA (0.043f, 0.067f, 0.098f, 1.0f));

    // Both axes stretch on their own: the snapshot was taken of exactly this area, only at a
    // lower resolution, so its proportions are already the view's.
    if (snapshot.isValid())
        g.drawImage (snapshot, area, juce::RectanglePlacement::stretchToFit);

    if (const float opacity = getFrostOpacity(); opacity > 0.0f)
    {
        g.setOpacity (opacity);
        g.drawImage (frost, area, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }

    notice::paintCard (g, notice::cardBounds (getWidth(), getHeight()), getNoticeOpacity());
}

bool FrozenSnapshotView::wake (bool forwardPress, juce::Point<int> position, bool rightButton)
{
    noticeVisible = false;
    cancelFrostFade();
    stopTimer();
    trackingMouseSequence = true;
    forwardingMouseSequence = forwardPress && onForwardPress != nullptr;
    forwardingRightButton = rightButton;

    const SafePointer<FrozenSnapshotView> self (this);
    if (forwardingMouseSequence)
    {
        // The page is about to be shown again and takes this press itself; the picture must
        // not linger over it while the press goes on.
        setAlpha (0.0f);
        onForwardPress (position, rightButton);
    }
    else if (! wakeRequested && onNoticePress != nullptr)
    {
        wakeRequested = true;
        onNoticePress();
    }
    return self != nullptr;
}

void FrozenSnapshotView::finishMouseSequence()
{
    trackingMouseSequence = false;
    forwardingMouseSequence = false;
    wakeRequested = true;
    cancelFrostFade();
    if (onSequenceFinished != nullptr)
        onSequenceFinished();
}

void FrozenSnapshotView::mouseDown (const juce::MouseEvent& e)
{
    if (trackingMouseSequence)
        return; // another button joining a press already handled
    // Once the wake has been asked for, the card is gone and its place is page like the rest.
    const auto position = e.getPosition();
    const bool onCard = noticeVisible && ! wakeRequested && onNoticePress != nullptr && notice::isOnCard (getWidth(), getHeight(), position);
    wake (! onCard, position, e.mods.isRightButtonDown());
}

void FrozenSnapshotView::mouseDrag (const juce::MouseEvent& e)
{
    if (trackingMouseSequence && forwardingMouseSequence && onForwardDrag != nullptr)
        onForwardDrag (e.getPosition());
}

void FrozenSnapshotView::mouseUp (const juce::MouseEvent& e)
{
    if (! trackingMouseSequence)
        return;
    if (forwardingMouseSequence && onForwardRelease != nullptr)
    {
        const SafePointer<FrozenSnapshotView> self (this);
        onForwardRelease (e.getPosition(), forwardingRightButton);
        if (self == nullptr)
            return;
    }
    finishMouseSequence();
}

void FrozenSnapshotView::accessibilityPress()
{
    if (onNoticePress == nullptr || wakeRequested || ! isVisible())
        return;
    if (wake (false, {}, false))
        finishMouseSequence();
}

std::unique_ptr<juce::AccessibilityHandler> FrozenSnapshotView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { accessibilityPress(); }));
}
