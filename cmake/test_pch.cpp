// The precompiled header of the test programs is built for this empty file (cmake/test_pch.h).
