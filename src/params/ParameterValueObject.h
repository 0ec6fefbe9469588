#pragma once

#include "Quantizations.h"
#include "core/MessageThreadNotifier.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

template <typename T, size_t capacity> class MpscQueue;

//==============================================================================
/**
    Where one control value of the system really lives.

    Parameters hold it by reference count; two parameters holding the same object are linked and
    share the value, its units, ranges, quantisation and listeners. DSP code reads `value` without
    a lock. Every writer ends in setStoredValue(), which tells the listeners synchronously on the
    writing thread, last registered first.

    Besides the value it keeps, per quantisation type (unquantised, beat in measures, pitch in
    semitones), a full range, the current range the user narrowed it to, units and a default;
    the selected beat kind and scale; and an optional recorded curve of values over time.
*/
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    enum QuantizeType
    {
        unquantized = 0,
        beat        = 1,
        pitch       = 2
    };

    /** One quantisation type's settings. */
    struct QProps
    {
        bool enabled = false;                        ///< beat and pitch: the type has been made available
        juce::NormalisableRange<float> fullRange;    ///< all real values of this type; the host's 0..1 maps onto it
        juce::NormalisableRange<float> currentRange; ///< the part the user narrowed the control to
        int rootKey = 0;                             ///< pitch only: root of the scale, 0..11
        bool keySelectable = false;                  ///< pitch only: the menu offers the root key
        juce::String units;                          ///< "meas", "semis", or the saved unquantised units
        float defaultValue = 0.0f;                   ///< normalised default while this type is effective
        float zeroMark = 0.0f;                       ///< normalised position of 0 dB, set by a level meter's slider
    };

    /** One point of the recorded real-time curve. */
    struct RealTimeCurve
    {
        float value = 0.0f;
        double time = 0.0;
    };

    /** How many points wait at most between two takes; further points are dropped. */
    static constexpr int maxRealTimePoints = 64;

    /** Told of every stored change, on the storing thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void PVO_Changed (ParameterValueObject&) = 0;
    };

    //==============================================================================
    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    /** The real value, in the units of the active type. Any thread. */
    float getValue() const noexcept                 { return value.load (std::memory_order_relaxed); }

    /** Stores r: an unchanged value does nothing; |r| <= 1e-8 is stored as 0; the change time is
        stamped and every listener is told, last registered first. Any thread; allocates nothing. */
    void setStoredValue (float r);

    //==============================================================================
    /** Makes a quantisation type available with its range (type 0 only sets the ranges). */
    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool unused = false);

    /** Selects a beat grid and switches the active type, units and range; clamps the value. */
    void setBeatQuant (BeatQuantizations::Beat kind);

    /** Selects a pitch scale and switches the active type, units and range; clamps the value. */
    void setPitchQuant (MusicalScales::Scale scale);

    /** real snapped to the selected beat grid or scale; pure. Any thread, no allocation. */
    float quantizeValue (float real) const noexcept;

    /** The record of quantType: pitch, beat or unquantised. */
    QProps& getActiveProps() noexcept;
    const QProps& getActiveProps() const noexcept;

    /** The record that holds the default: beat while a beat kind is selected, else unquantised
        while no scale is, else pitch. */
    QProps& getEffectiveProps() noexcept;
    const QProps& getEffectiveProps() const noexcept;

    /** Counts replacements of a full range (its mapping may differ then, its bounds alike):
        setQProps and owners that assign a new range count one, so that a cache of converted
        values knows to convert again. Any thread. */
    juce::uint32 getRangeSerial() const noexcept    { return rangeSerial.load (std::memory_order_acquire); }
    void noteRangeReplaced() noexcept               { rangeSerial.fetch_add (1, std::memory_order_release); }

    /** The active current range becomes the active full range; nothing is clamped or told. */
    void resetToMaxRange();

    /** Sets the shown units and the saved unquantised units when text differs. */
    void setUnits (const juce::String& text);

    //==============================================================================
    /** Registers a listener once; adding it again does nothing. */
    void add_PVO_Listener (Listener* listener);

    /** Removes a listener when present; an iteration in progress stays valid. */
    void remove_PVO_Listener (Listener* listener);

    /** Tells every listener, as a stored change does. */
    void handleAsyncUpdate() override;

    //==============================================================================
    /** Makes the value object keep real-time points (or stop keeping them and drop those
        waiting). Message thread, before the audio thread takes points. */
    void setRecordsRealTime (bool shouldRecord);
    bool recordsRealTime() const noexcept           { return realTimePoints != nullptr; }

    /** Records a point for the audio thread to take; the value becomes the point's value and
        listeners are not told. Without real-time points, or with maxRealTimePoints waiting, the
        point is dropped. Any thread; lock- and allocation-free. */
    void addRealTimePoint (float value, float time);

    /** Moves the waiting points into dest (room for maxPoints), ordered by time; of several
        points with one time only the first recorded is kept. Returns how many were written;
        points that find no room wait for the next take. One consumer thread (the audio thread);
        lock- and allocation-free. */
    int takeRealTimePoints (RealTimeCurve* dest, int maxPoints) noexcept;

    /** True while points wait. Any thread, a snapshot. */
    bool hasRealTimePoints() const noexcept;

    //==============================================================================
    /** True while a change gesture is open on this value. Any thread. */
    bool isGestureOpen() const noexcept             { return gestureOpen.load(); }

    /** Opens or closes the gesture; returns whether that changed anything. Any thread, without a
        lock or allocation: the mirror getGestureValue() follows on the message thread. */
    bool setGestureOpen (bool shouldBeOpen) noexcept;

    /** A mirror of isGestureOpen() for juce::Value listeners, updated on the message thread only;
        a gesture opened and closed between two updates reaches the listeners as both. Write
        through setGestureOpen. Message thread. */
    juce::Value& getGestureValue() noexcept         { return gesture; }

    //==============================================================================
    juce::Path icon, alternateIcon;
    juce::Colour colour { juce::Colours::white };
    juce::String units;

    int QIndex = 0;        ///< BeatQuantizations::Beat; 0 = no beat snapping
    int pitch_QIndex = 1;  ///< MusicalScales::Scale mask; 1 = no pitch snapping
    bool integerOnly = false;

    /** A load (scene or settings) leaves the active current range at the full range instead of
        the stored one: for a control whose owner opens it on every load, whichever of the
        processors sharing this value loads last. Set at construction, before any load. */
    bool loadsFullRange = false;

    QProps pitchProps, unQProps, beatProps;
    QuantizeType quantType = unquantized;

    juce::ListenerList<Listener> listeners;

    std::atomic<float> value { 0.0f };

    juce::Value enabled { juce::var (true) };

    std::atomic<juce::uint32> lastChangeMs { 0 };

private:
    using PointQueue = MpscQueue<RealTimeCurve, (size_t) maxRealTimePoints>;
    std::unique_ptr<PointQueue> realTimePoints;

    void tellListeners();
    void clampToActiveCurrentRange();
    void updateGestureMirror();

    enum GestureEvents
    {
        gestureOpened = 1,
        gestureClosed = 2
    };

    std::atomic<juce::uint32> rangeSerial { 0 }; // any thread
    std::atomic<bool> gestureOpen { false };   // any thread
    std::atomic<int> gestureEvents { 0 };      // any thread sets, the mirror update takes
    juce::Value gesture { juce::var (false) }; // message thread
    MessageThreadNotifier gestureMirror { [this] { updateGestureMirror(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
