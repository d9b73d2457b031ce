// The child widget classes the editor window is built from.
#pragma once

#include "editor/PendingWidgets.h"
#include "editor/SettingsPanel.h"
#include "editor/SlotComponent.h"
#include "editor/SpectrumAnalyser.h"
#include "editor/WaveformDisplay.h"
