# VELDRUNE_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer for every target.
if(VELDRUNE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Output buffers check every commit against the room reserved for it.
  add_compile_definitions(VELDRUNE_CHECK_ROOM)
endif()
