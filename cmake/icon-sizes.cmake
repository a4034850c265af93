# The icon theme's sizes of the program's icon: the native build makes them
# (tools/makeicon), a cross build takes them from a native one.
set(ZD_ICON_SIZES 16 24 32 48 64 128 256 CACHE INTERNAL "")
