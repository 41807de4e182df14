#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace vornel::editor
{
/** How long the frost and the notice card take to fade in. */
constexpr double snapshotFadeSeconds = 0.26;

/** The timing curve cubic-bezier(x1, y1, x2, y2) from (0, 0) to (1, 1): the curve's height
    where it has run `progress` of the way across, progress clamped to 0 … 1. The x
    coordinates must lie in 0 … 1 (so that there is one height for each progress). */
double cubicBezierEase (double progress, double x1, double y1, double x2, double y2);

/** The opacity of a fade-in `elapsedSeconds` after it began: quick to appear, gentle to land
    (cubic-bezier(0.22, 1.0, 0.36, 1.0) over snapshotFadeSeconds). */
float snapshotFadeOpacity (double elapsedSeconds);
} // namespace vornel::editor

// What a resting editor shows in place of its hidden web view: the page's last picture
// stretched over the view, the frosted picture fading in over it once it is ready, and the
// notice card. It draws only while a fade runs. Any press wakes the editor: a press on the
// card through onNoticePress; any other press, with its drags and its release, is handed on
// so that the page receives the click it was meant for. Every callback may delete the view.
class FrozenSnapshotView : public juce::Component,
                           private juce::Timer
{
public:
    /** Seconds on a steady clock; the high-resolution millisecond counter unless given. */
    using Clock = std::function<double()>;

    explicit FrozenSnapshotView (juce::Image snapshot, bool reduceMotion = false, Clock clock = {});
    ~FrozenSnapshotView() override;

    /** Lays the frosted picture over the snapshot and fades it in; a null image is ignored (the
        snapshot stays as it is). Replaces a frost already shown. */
    void installFrostedImage (juce::Image frosted);
    /** Removes the frost, whether it is still fading in or not. */
    void cancelFrostFade();

    bool isNoticeVisible() const noexcept { return noticeVisible; }
    bool isFrostVisible() const noexcept { return frost.isValid(); }

    /** With reduced motion the frost and the card appear at once; switching it on ends the fades
        that run. */
    void setReduceMotion (bool reduce);
    bool isReduceMotion() const noexcept { return reduceMotion; }

    /** Whether a fade is still running (and with it the repaint timer). */
    bool isFading() const noexcept { return isTimerRunning(); }
    float getFrostOpacity() const;
    float getNoticeOpacity() const;

    /** A press on the card (or the accessibility press): wake the editor. Called once. */
    std::function<void()> onNoticePress;
    /** A press anywhere else: wake the editor and give the page this press. The view turns
        fully transparent at once but keeps the rest of the press, to hand on below. */
    std::function<void (juce::Point<int> positionInView, bool rightButton)> onForwardPress;
    std::function<void (juce::Point<int> positionInView)> onForwardDrag;
    /** The end of a handed-on press; the view has nothing left to do and can go. */
    std::function<void (juce::Point<int> positionInView, bool rightButton)> onForwardRelease;
    /** The press that woke the editor has ended (its release, or an accessibility press): the
        picture has done its work and may go. */
    std::function<void()> onSequenceFinished;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    double now() const;
    bool isFadeRunning (double startedAt) const;
    void startFadeTimer();
    /** Returns false when a callback deleted the view. */
    bool wake (bool forwardPress, juce::Point<int> position, bool rightButton);
    void finishMouseSequence();
    void accessibilityPress();

    juce::Image snapshot, frost;
    Clock clock;
    double noticeStartedAt = 0.0, frostStartedAt = 0.0;
    bool reduceMotion = false;
    bool noticeVisible = true;
    bool trackingMouseSequence = false;
    bool forwardingMouseSequence = false;
    bool forwardingRightButton = false;
    bool wakeRequested = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrozenSnapshotView)
};
