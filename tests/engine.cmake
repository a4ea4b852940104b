# Engine and settings suites: natively against the POSIX backend, under Wine against Win32.
quorvane_test(engine_tests
  SOURCES engine_collect_test.cpp engine_overwrite_test.cpp engine_remove_test.cpp
          engine_job_test.cpp engine_report_test.cpp random_test.cpp platform_test.cpp
  LIBS qv_engine qv_testsupport)
quorvane_test(settings_tests SOURCES settings_test.cpp LIBS qv_settings qv_testsupport)
if(NOT WIN32)
  # On loop-mounted ext4, xfs and btrfs images, as root: no copy of a shredded file's content
  # may remain where an overwrite reaches it; where it cannot (btrfs), the forms say so.
  quorvane_test(forensic_tests SOURCES forensic_test.cpp LIBS qv_app qv_ui qv_engine qv_testsupport)
  # Every call of every file-system operation failing in turn during a whole job. Natively only:
  # under Wine its thousand jobs take longer than the rest of the Windows suites together.
  quorvane_test(faultsweep_tests SOURCES faultsweep_test.cpp LIBS qv_engine qv_testsupport)
  # Links, mounts, races, spellings and permissions against the selection, on real files.
  quorvane_test(adversarial_tests SOURCES adversarial_test.cpp LIBS qv_engine qv_testsupport)
endif()
