import type { GlobalThemeOverrides } from 'naive-ui'

export type ResolvedTheme = 'dark' | 'light'

const inputOverrides = {
  boxShadowFocus: '0 9px 9px 0px rgba(0,0,0,.01),0 2px 5px 0px rgba(0,0,0,.06)',
  border: '1px solid rgba(0,0,0,.1)',
  borderHover: '1px solid rgba(0,0,0,.1)',
  borderFocus: '1px solid rgba(0,0,0,.1)',
  colorFocus: 'rgba(255,255,255,.1)',
  fontSizeLarge: '16px',
}

const overrides: Record<ResolvedTheme, GlobalThemeOverrides> = {
  dark: {
    common: {
      borderRadius: '16px',
      primaryColor: '#fff',
      primaryColorHover: 'rgb(255,255,255)',
      primaryColorPressed: 'rgb(200,200,200)',
    },
    Input: inputOverrides,
    Popover: { borderRadius: '9px', color: '#2f2f2f', padding: '8px' },
  },
  light: {
    common: {
      borderRadius: '16px',
      primaryColor: '#000',
      primaryColorHover: 'rgb(0,0,0)',
      primaryColorPressed: 'rgb(100,100,100)',
    },
    Input: inputOverrides,
    Popover: { borderRadius: '9px', color: '#fff', padding: '8px' },
  },
}

/** The component library's overrides for the resolved theme. */
export function themeOverridesFor(theme: ResolvedTheme): GlobalThemeOverrides {
  return overrides[theme]
}
