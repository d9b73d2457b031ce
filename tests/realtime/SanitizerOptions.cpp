// RealtimeSanitizer options of this test program: the JUCE-internal suppressions and the symbolizer they need.
extern "C" const char* __rtsan_default_options()
{
    return "suppressions=" TONVESSEL_RTSAN_SUPPRESSIONS ":external_symbolizer_path=" TONVESSEL_SYMBOLIZER;
}
