#include "plugin/KestruneAudioProcessor.h"

KestruneAudioProcessor::KestruneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KestruneAudioProcessor::~KestruneAudioProcessor() = default;

void KestruneAudioProcessor::prepareToPlay (double, int) {}
void KestruneAudioProcessor::releaseResources() {}

bool KestruneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

void KestruneAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessorEditor* KestruneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void KestruneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KestruneAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneAudioProcessor();
}
