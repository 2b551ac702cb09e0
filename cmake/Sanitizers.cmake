# VELDRUNE_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer for every target.
if(VELDRUNE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Output buffers check every commit against the room reserved for it.
  add_compile_definitions(VELDRUNE_CHECK_ROOM)
endif()

# VELDRUNE_TSAN: ThreadSanitizer for the libraries, the console and their tests
# (not the desktop program: Qt is not built with it).
if(VELDRUNE_TSAN)
  if(VELDRUNE_SANITIZE)
    message(FATAL_ERROR "VELDRUNE_TSAN and VELDRUNE_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
