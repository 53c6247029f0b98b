/** The colour variables that the palette screenshots show, in the order of the style sheets. */
export const basePaletteNames = [
  '--color-background', '--color-background-soft', '--color-background-mute', '--side-bg-color',
  '--side-hover-bg-color', '--side-active-bg-color', '--color-text', '--side-text-color', '--text-secondary-color',
  '--icon-color', '--icon-hover-color', '--border-color-primary', '--border-color-secondary', '--input-container-bg',
  '--button-text-primary', '--button-text-hover', '--button-text-disabled',
]

export const themeTokenNames = [
  '--background', '--foreground', '--card', '--card-foreground', '--popover', '--popover-foreground', '--primary',
  '--primary-foreground', '--secondary', '--secondary-foreground', '--muted', '--muted-foreground', '--accent',
  '--accent-foreground', '--destructive', '--destructive-foreground', '--border', '--input', '--ring',
  '--message-surface',
]
