suite_tests(Trailwick TrailwickLib PROGRAMS Trailwick)
