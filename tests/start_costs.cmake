# How long the slow test entries take, in seconds (sanitizer build, a loaded machine). ctest starts the
# most costly entries first; once it has timed a run in a build folder it uses its own figures, but on a
# clean build it has only these, and without them the longest browser files would start last and leave
# one core working alone for minutes at the end. Only the order depends on them: a figure that goes
# stale costs a little time, never a test.
set(VESMAR_TEST_COSTS
    e2e.credentials 611 e2e.editor 424 e2e.entry 413 e2e.items 329 e2e.backups 320 e2e.details 253
    e2e.service-icons 185 e2e.drafts 171 e2e.settings 170 e2e.long-list 126 e2e.bin 115
    e2e.workspace-screens 104 e2e.list 94 e2e.english 93 e2e.spreadsheets 90 e2e.startup 88 e2e.demo 58
    e2e.drive-sync 36
    app.testhost_credentials_test 166 app.testhost_spreadsheets_test 163 app.testhost_drafts_test 149
    app.testhost_record_test 77 app.testhost_backups_test 75 app.testhost_clipboard_test 65
    app.testhost_drive_test 48 app.testhost_sessions_test 47 app.testhost_desktop_test 45
    app.testhost_two_instances_test 44 app.testhost_vault_commands_test 30 app.testhost_record_images_test 23
    app.testhost_drive_devices_test 22
    app.CrashSafety.KilledWhileSavingTheRecordStaysWhole 92
    app.DriveCrashSafety.KilledWhileSyncingAndCompactingTheFolderAndVaultStayWhole 86
    app.DialogTest.SizeLimitsInBothDirections 24
    app.DriveRace.ThreeDevicesSavingAndSyncingAtOnceLoseNoAcknowledgedItem 20
    app.Archives.AProtectedCopyFollowsItsVaultKeyOrAnEarlierPassword 22
    images.JpegLadder.TakesTheFirstQualityThatFits 37 images.Normalize.EachCraftedFileGivesItsPictureOrItsText 36
    core.RecoverAndRotate.ReplacesTheForgottenPasswordKeyAndRecoveryKey 26
    core.EnvelopeFixtures.DerivedKeyOpensTheData 22 core.ChangePassword.UpgradesAVersionFourVault 22
    # The virtual-display tests take turns on one display, so their chain starts early too.
    page.window_screens 89 window_desktop.file_dialog_focus 72 window_desktop.clipboard_and_focus 41
    window.print_dialog 90 window.typing 37)

# Called at the end of a suite's CMakeLists.txt. The suite's own add_test entries get their COST now;
# the tests that gtest_discover_tests finds only after the build get it from a file that ctest reads
# after the discovered list (ctest ignores the names in it that are not tests of that folder).
function(vesmar_test_costs)
  get_property(defined DIRECTORY PROPERTY TESTS)
  set(lines "")
  set(pairs ${VESMAR_TEST_COSTS})
  while(pairs)
    list(POP_FRONT pairs name seconds)
    if(name IN_LIST defined)
      set_tests_properties(${name} PROPERTIES COST ${seconds})
    else()
      string(APPEND lines "set_tests_properties([=[${name}]=] PROPERTIES COST ${seconds})\n")
    endif()
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/discovered_test_costs.cmake)
  file(WRITE ${file} "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
